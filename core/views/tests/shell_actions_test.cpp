#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/base/native_text.hpp"
#include "core/views/initial_path.hpp"
#include "core/views/relaunch.hpp"
#include "core/views/reveal.hpp"
#include "core/views/tests/tree_fixture.hpp"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
using testing::fresh_folder;
using testing::test_home;

#ifndef _WIN32
// Linux paths, links and bytes; the Windows bodies are tested on their own.
TEST(InitialPath, AnswersTheFirstArgumentWhenItIsAFolder) {
  const std::string base = fresh_folder("initial");
  fs::create_directories(base + "/Data");
  std::ofstream(base + "/notepad.exe") << "x";
  fs::create_directory_symlink(base + "/Data", base + "/data-link");
  using Args = std::vector<std::string>;
  struct Case {
    Args args;
    std::optional<std::string> answer;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{base + "/Data/"}, base + "/Data/"},  // unchanged, trailing separator kept
      {{base + "/Data", base + "/notepad.exe"}, base + "/Data"},
      {{base + "/notepad.exe", base + "/Data"}, std::nullopt},  // only the first counts
      {{base + "/missing"}, std::nullopt},
      {{base + "/data-link"}, base + "/data-link"},
      {{""}, std::nullopt},
      {{base + "/\xff"}, base + "/\xff"},  // no text, yet a folder: kept as the system spells it
  };
  fs::create_directories(base + "/\xff");
  for (const auto& c : cases) {
    EXPECT_EQ(initial_path(c.args), c.answer) << (c.args.empty() ? "(none)" : c.args[0]);
  }
}
#endif

#ifndef _WIN32
// Linux paths, links and bytes; the Windows bodies are tested on their own.
TEST(InitialPath, ARelativeFolderIsMadeAbsoluteAgainstTheStartFolder) {
  using Args = std::vector<std::string>;
  auto is_folder = [](std::string_view p) { return p.starts_with("/start/") || p == "/start" || p == "/"; };
  // Stands in for the kernel's resolution from the start folder /start.
  auto make_absolute = [](const std::string& p) -> std::optional<std::string> {
    if (p == "." || p == "./") return "/start";
    if (p == "..") return "/";
    if (p.starts_with("./")) return "/start/" + p.substr(2);
    if (p == "missing") return std::nullopt;
    return "/start/" + p;
  };
  struct Case {
    std::string arg;
    std::optional<std::string> answer;
  };
  for (const Case& c : {
           Case{".", "/start"},
           Case{"..", "/"},
           Case{"a/b", "/start/a/b"},
           Case{"./x", "/start/x"},
           Case{"missing", std::nullopt},
           Case{"/start/abs", "/start/abs"},
       }) {
    EXPECT_EQ(initial_path(Args{c.arg}, is_folder, make_absolute), c.answer) << c.arg;
  }
  // The real resolution: "." is the folder the tests run in.
  EXPECT_EQ(initial_path(Args{"."}), fs::current_path().string());
}
#endif

TEST(ProcessArguments, AreTheArgumentsAfterTheProgramName) {
  EXPECT_EQ(process_arguments(), testing::program_arguments());
}

class FakeRevealShell : public RevealShell {
 public:
  bool is_folder(const std::string& path) override { return path.ends_with("dir"); }
  void open_folder(const std::string& path) override { calls.push_back("open " + path); }
  void show_in_folder(const std::string& path) override { calls.push_back("show " + path); }
  std::vector<std::string> calls;
};

#ifndef _WIN32
// Linux paths, links and bytes; the Windows bodies are tested on their own.
TEST(Reveal, OpensFoldersAndShowsEverythingElseInItsFolder) {
  FakeRevealShell shell;
  EXPECT_FALSE(reveal(NativePath("/a/dir"), shell));
  EXPECT_FALSE(reveal(NativePath("/a/file.txt"), shell));
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"open /a/dir", "show /a/file.txt"}));
  // The real shell: nothing happens, nothing fails.
  EXPECT_FALSE(reveal(NativePath(test_home() + "/does-not-exist")));
}
#endif

TEST(Reveal, RefusesPathsThatAreNotAbsolute) {
  for (const char* path : {"", ".", "..", "a/b", "./x", "dir"}) {
    FakeRevealShell shell;
    auto failure = reveal(NativePath(path), shell, PathRules::posix);
    ASSERT_TRUE(failure) << path;
    EXPECT_EQ(failure->text, "INVALID_PATH");
    EXPECT_TRUE(shell.calls.empty()) << path;
  }
  FakeRevealShell shell;
  EXPECT_TRUE(reveal(NativePath("C:x"), shell, PathRules::windows));
  EXPECT_FALSE(reveal(NativePath("C:\\dir"), shell, PathRules::windows));
  EXPECT_FALSE(reveal(NativePath("D:"), shell, PathRules::windows));  // the drive's root
  EXPECT_EQ(shell.calls.back(), "show D:\\");
}

class FakeElevation : public ElevationShell {
 public:
  std::variant<std::string, CommandError> exe = std::string("/opt/quillmoor/quillmoor");
  bool starts = true;
  std::vector<std::string> started;
  std::variant<std::string, CommandError> executable_path() override { return exe; }
  bool start_elevated(const std::string& executable, const std::string& argument) override {
    started.push_back(executable + " | " + argument);
    return starts;
  }
};

// Succeeds (and so lets the caller end this copy) only once the copy started.
TEST(RelaunchAsAdmin, SucceedsOnlyAfterTheCopyStarted) {
  struct Case {
    bool exe_found;
    bool starts;
    std::optional<std::string> failure;
  };
  const std::vector<Case> cases = {
      {true, true, std::nullopt},
      {true, false, "ELEVATE_DECLINED"},
      {false, true, "No such file or directory"},
  };
  for (const auto& c : cases) {
    FakeElevation shell;
    shell.starts = c.starts;
    if (!c.exe_found) shell.exe = CommandError{"No such file or directory"};
    auto failure = relaunch_as_admin(NativePath("C:\\"), shell);
    EXPECT_EQ(failure ? std::optional<std::string>(failure->text) : std::nullopt, c.failure);
    if (c.exe_found) {
      EXPECT_EQ(shell.started, (std::vector<std::string>{"/opt/quillmoor/quillmoor | C:\\"}));
    }
  }
}

}  // namespace
}  // namespace quillmoor
