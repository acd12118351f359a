// Starting the elevated copy through pkexec, with stand-ins for pkexec.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "core/desktop/pkexec_linux.hpp"
#include "core/views/tests/tree_fixture.hpp"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
using testing::fresh_folder;
using testing::test_home;

TEST(Pkexec, PassesTheRootAsTheSingleArgumentAndTheDisplayThroughEnv) {
  using V = std::vector<std::string>;
  EXPECT_EQ(pkexec_command("/usr/bin/pkexec", "/usr/bin/env", "/opt/q/quillmoor", "/data/my folder; rm -rf ~",
                           {":0", "/home/u/.Xauthority"}),
            (V{"/usr/bin/pkexec", "/usr/bin/env", "DISPLAY=:0", "XAUTHORITY=/home/u/.Xauthority", "/opt/q/quillmoor",
               "/data/my folder; rm -rf ~"}));
  EXPECT_EQ(pkexec_command("/usr/bin/pkexec", "/usr/bin/env", "/opt/q/quillmoor", "-x", {"", ""}),
            (V{"/usr/bin/pkexec", "/usr/bin/env", "/opt/q/quillmoor", "-x"}));
  // env would take "/opt/a=b/q" for a setting: the program is named to pkexec directly.
  EXPECT_EQ(pkexec_command("/usr/bin/pkexec", "/usr/bin/env", "/opt/a=b/q", "/", {":0", ""}),
            (V{"/usr/bin/pkexec", "/opt/a=b/q", "/"}));
}

// Stand-ins for pkexec: one that is refused, one that gets to exec the program.
class ElevationCommand : public ::testing::Test {
 protected:
  std::string script(const std::string& name, const std::string& body) {
    const std::string path = fresh_folder("bin") + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
};

TEST_F(ElevationCommand, ARefusalOrAMissingLauncherIsNotAStart) {
  EXPECT_FALSE(run_elevation_command({script("fake-pkexec-refuse", "exit 126"), "/bin/true", "/x"}));
  EXPECT_FALSE(run_elevation_command({test_home() + "/no-such-pkexec", "/x"}));
  EXPECT_FALSE(run_elevation_command({"relative-pkexec", "/x"}));
  EXPECT_FALSE(run_elevation_command({}));
}

TEST_F(ElevationCommand, AnExecOfTheProgramIsAStart) {
  const std::string record = test_home() + "/elevated-args";
  // Records its pid and arguments, then becomes the "program" (a sleep).
  const std::string launcher =
      script("fake-pkexec-ok", "echo $$ > '" + record + "'; printf '%s\\n' \"$@\" >> '" + record + "'; exec sleep 30");
  ASSERT_TRUE(run_elevation_command({launcher, "/opt/q/quillmoor", "/data/my folder"}));
  std::ifstream in(record);
  std::string pid, exe, arg;
  std::getline(in, pid);
  std::getline(in, exe);
  std::getline(in, arg);
  EXPECT_EQ(exe, "/opt/q/quillmoor");
  EXPECT_EQ(arg, "/data/my folder");
  ::kill(std::stoi(pid), SIGTERM);  // the stand-in this test started
}

}  // namespace
}  // namespace quillmoor
