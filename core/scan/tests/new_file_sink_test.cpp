/*
 * Checks on real folders that create_new_file_sink gives a file its final name only once finish()
 * succeeds, and that a refused, failed or dropped sink leaves nothing behind. The tests write
 * through a sink, finish or drop it, then compare the folder or the error text with what is
 * expected. Where cleanup is judged, the sink lives in an inner block, so that it is destroyed
 * before the folder is listed. One test changes the process-wide file size limit and signal
 * action, and another mounts a file system; these are undone so that later tests are not affected.
 */
#include "core/scan/new_file_sink.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/scan/tests/test_tree.hpp"

namespace quillmoor {
namespace {

using testing::TempTree;

// Every entry of a folder with its content.
std::vector<std::string> folder_contents(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    out.push_back(entry.path().filename().string() + "=" + content.str());
  }
  // Directory iteration has no fixed order, so sorting is what makes the list comparable with an
  // expected vector.
  std::sort(out.begin(), out.end());
  return out;
}

// No error gets a text of its own, because an empty string could not be told apart by a prefix
// check.
std::string error_text(const MaybeError& error) { return error ? error->text : "(none)"; }

// A sink is made in `folder` for "out.json" and then handed to `use`, which
// returns the sink's last error (or none). Afterwards the folder holds
// exactly `left`: no temporary file, whatever happened.
struct SinkCase {
  const char* label;
  // Gets the folder as well, so that a case can change it between the write and the finish.
  std::function<MaybeError(ByteSink&, const std::string& folder)> use;
  const char* error;  // start of the error text, "" for none
  // Sorted "name=content" strings, as folder_contents() returns them.
  std::vector<std::string> left;
};

TEST(NewFileSink, TheFileAppearsOnlyWhenCompleteAndNothingElseIsLeft) {
  const std::string body(300'000, 'j');
  const SinkCase cases[] = {
      {"written and finished", [&](ByteSink& s, const std::string&) -> MaybeError {
         if (auto e = s.write(body)) return e;
         return s.finish();
       },
       "", {"out.json=" + body}},
      {"dropped before its finish, as after a failed export", [&](ByteSink& s, const std::string&) {
         // Returns without calling finish(), so the cleanup has to come from the sink's
         // destruction.
         return s.write(body);
       },
       "", {}},
      {"the name taken meanwhile is never replaced", [&](ByteSink& s, const std::string& folder) -> MaybeError {
         if (auto e = s.write(body)) return e;
         // The temporary stream closes at the end of this statement, so "theirs" is on disk before
         // finish() runs.
         std::ofstream(folder + "/out.json") << "theirs";
         return s.finish();
       },
       "ALREADY_EXISTS", {"out.json=theirs"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempTree t;
    t.dir("d");
    {
      auto created = create_new_file_sink(NativePath(t.at("d/out.json")));
      ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ByteSink>>(created));
      auto sink = std::move(std::get<std::unique_ptr<ByteSink>>(created));
      // Every text starts with "", so a case without an error is compared with "(none)" instead.
      EXPECT_TRUE(error_text(c.use(*sink, t.at("d"))).starts_with(c.error[0] ? c.error : "(none)"));
    }
    // The sink is gone by now, so its destructor's work is part of what is compared.
    EXPECT_EQ(folder_contents(t.at("d")), c.left);
  }
}

#ifdef _WIN32
// The temporary is hidden while it is written; the finished file is not.
TEST(NewFileSink, TheFinishedFileIsVisible) {
  TempTree t;
  t.dir("d");
  auto created = create_new_file_sink(NativePath(t.at("d/out.json")));
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ByteSink>>(created));
  auto& sink = std::get<std::unique_ptr<ByteSink>>(created);
  ASSERT_FALSE(sink->write("{}"));
  ASSERT_FALSE(sink->finish());
  // On Windows path::c_str() gives wide characters, which the W function takes.
  const DWORD attributes = GetFileAttributesW(std::filesystem::path(t.at("d/out.json")).c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY), 0u);
}
#endif

TEST(NewFileSink, RefusesAtOnceWithNothingCreated) {
  TempTree t;
  t.file("d/taken", 3);
  const std::pair<const char*, const char*> cases[] = {
      {"d/taken", "ALREADY_EXISTS"},
      {"missing/out.json", "NOT_FOUND"},
  };
  for (const auto& [rel, code] : cases) {
    SCOPED_TRACE(rel);
    auto created = create_new_file_sink(NativePath(t.at(rel)));
    ASSERT_TRUE(std::holds_alternative<CommandError>(created));
    EXPECT_TRUE(std::get<CommandError>(created).text.starts_with(code)) << std::get<CommandError>(created).text;
  }
  // The taken file still holds its three NUL bytes, and no temporary lies beside it.
  EXPECT_EQ(folder_contents(t.at("d")), std::vector<std::string>{"taken=" + std::string(3, '\0')});
}

#ifndef _WIN32
// The disk fills up part-way (here: the file size limit is reached, which
// fails a write the same way): the write says so, dropping the sink removes
// everything, and a retry under the same name then succeeds. The file is
// its owner's only.
TEST(NewFileSink, AWriteFailingPartWayLeavesNothingAndTheNameFree) {
  TempTree t;
  const std::string target = t.at("out.json");
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  struct sigaction ignore {};
  struct sigaction old_action {};
  // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
  // error instead.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &old_action);
  {
    auto created = create_new_file_sink(NativePath(target));
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ByteSink>>(created));
    auto sink = std::move(std::get<std::unique_ptr<ByteSink>>(created));
    // Only the soft limit is lowered. An unprivileged process can raise that again up to the hard
    // limit, but could not raise a lowered hard limit.
    struct rlimit small = before;
    small.rlim_cur = 100'000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit of 100,000 bytes falls inside this write of 1,000,000. The old limit returns on
    // the next line, before any assertion can leave the test.
    const MaybeError failed = sink->write(std::string(1'000'000, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &before);
    ASSERT_TRUE(failed.has_value());
    EXPECT_TRUE(failed->text.starts_with("writing failed")) << failed->text;
  }
  ::sigaction(SIGXFSZ, &old_action, nullptr);
  EXPECT_TRUE(folder_contents(t.path()).empty());

  auto again = create_new_file_sink(NativePath(target));
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ByteSink>>(again));
  auto sink = std::move(std::get<std::unique_ptr<ByteSink>>(again));
  EXPECT_FALSE(sink->write("[]"));
  EXPECT_FALSE(sink->finish());
  EXPECT_EQ(folder_contents(t.path()), std::vector<std::string>{"out.json=[]"});
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(NewFileSink, AReadOnlyFileSystemSaysSo) {
  TempTree t;
  t.dir("ro");
  // Mounting needs privileges that a test run often lacks, so a refusal skips the test rather than
  // failing it.
  if (::mount("none", t.at("ro").c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  // The answer is kept and the mount detached before the assertions, as a failing ASSERT returns
  // at once and would leave it mounted.
  auto created = create_new_file_sink(NativePath(t.at("ro/out.json")));
  ::umount2(t.at("ro").c_str(), MNT_DETACH);
  ASSERT_TRUE(std::holds_alternative<CommandError>(created));
  EXPECT_EQ(std::get<CommandError>(created).text, "READ_ONLY");
}
#endif

}  // namespace
}  // namespace quillmoor
