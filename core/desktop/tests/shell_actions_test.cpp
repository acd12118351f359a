/*
 * Checks which folder a command line selects at start and which paths may be shown in the file
 * manager. The start-folder tests use real folders as well as an injected folder check and
 * resolver, so relative paths can be tried without changing the process's folder. The reveal tests
 * store a made-up scan result in an AppState and pass in a shell that only records its calls. They
 * then compare both the returned error, empty on success, and the recorded calls, which show that
 * a refused path was never opened.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/base/native_text.hpp"
#include "core/scan/app_state.hpp"
#include "core/desktop/initial_path.hpp"
#include "core/desktop/reveal.hpp"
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
  // The expected answer is the link's own path, so a link to a folder counts as a folder but is
  // not replaced by its target.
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
  // Must exist before the loop runs: the last case names this folder and would otherwise give no
  // answer. The byte 0xFF never occurs in valid UTF-8.
  fs::create_directories(base + "/\xff");
  for (const auto& c : cases) {
    // The empty case has no args[0] to print, so it needs its own label.
    EXPECT_EQ(initial_path(c.args), c.answer) << (c.args.empty() ? "(none)" : c.args[0]);
  }
}
#endif

#ifndef _WIN32
// Linux paths, links and bytes; the Windows bodies are tested on their own.
TEST(InitialPath, ARelativeFolderIsMadeAbsoluteAgainstTheStartFolder) {
  using Args = std::vector<std::string>;
  // A raw "a/b" fails this check, so its case passes only when the check is given the resolved
  // path.
  auto is_folder = [](std::string_view p) { return p.starts_with("/start/") || p == "/start" || p == "/"; };
  // Stands in for the kernel's resolution from the start folder /start.
  auto make_absolute = [](const std::string& p) -> std::optional<std::string> {
    // "./" has to be caught before the prefix test below, which would turn it into "/start/" with
    // a trailing separator.
    if (p == "." || p == "./") return "/start";
    if (p == "..") return "/";
    if (p.starts_with("./")) return "/start/" + p.substr(2);
    if (p == "missing") return std::nullopt;
    // An absolute argument sent through here would come out as "/start//start/abs", which the
    // folder check accepts. The last case therefore shows that absolute arguments skip the
    // resolver.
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

// Keeps one list for all three calls, so a test can compare their order as well as their paths.
class FakeRevealShell : public RevealShell {
 public:
  std::optional<CommandError> check_item(const ScannedItem& item) override {
    // The path is spelled by POSIX rules even when reveal runs with Windows rules, so the Windows
    // test below compares an open entry instead.
    calls.push_back("check " + item.path(PathRules::posix).bytes());
    return check_answer;
  }
  void open_folder(const std::string& path) override { calls.push_back("open " + path); }
  void show_in_folder(const std::string& path) override { calls.push_back("show " + path); }
  std::vector<std::string> calls;
  // Empty by default, which lets the item through; a set error makes the check refuse it.
  std::optional<CommandError> check_answer;
};

// With no drives listed, only the held scan can allow a path.
std::vector<std::string> no_drives() { return {}; }

TEST(Reveal, OpensFoldersAndShowsEverythingElseInItsFolder) {
  AppState state;
  state.store_result(testing::make_result("/a", {testing::folder("dir"), testing::file("file.txt", 3)}));
  FakeRevealShell shell;
  EXPECT_FALSE(reveal(state, NativePath("/a/dir"), shell, no_drives, PathRules::posix));
  EXPECT_FALSE(reveal(state, NativePath("/a/file.txt"), shell, no_drives, PathRules::posix));
  EXPECT_EQ(shell.calls,
            (std::vector<std::string>{"check /a/dir", "open /a/dir", "check /a/file.txt", "show /a/file.txt"}));
}

#ifndef _WIN32
// Linux paths; the Windows bodies are tested on their own.
TEST(Reveal, TheRealShellRefusesAnItemThatIsGone) {
  AppState state;
  // The item is in the held scan but was never made on disk, so it passes the scan lookup and
  // fails at the real shell's check.
  state.store_result(testing::make_result(test_home(), {testing::file("does-not-exist", 1)}));
  auto failure = reveal(state, NativePath(test_home() + "/does-not-exist"));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->text, "NOT_FOUND");
}
#endif

TEST(Reveal, RefusesPathsThatAreNotAbsolute) {
  AppState state;
  state.store_result(testing::make_result("C:\\", {testing::folder("dir")}));
  // "dir" is the name of a scanned item and is still refused, because a bare name is not absolute.
  for (const char* path : {"", ".", "..", "a/b", "./x", "dir"}) {
    // A new shell for each path, so the empty call list speaks for that path alone.
    FakeRevealShell shell;
    auto failure = reveal(state, NativePath(path), shell, no_drives, PathRules::posix);
    ASSERT_TRUE(failure) << path;
    EXPECT_EQ(failure->text, "INVALID_PATH");
    EXPECT_TRUE(shell.calls.empty()) << path;
  }
  FakeRevealShell shell;
  const DriveRootsFn drives = [] { return std::vector<std::string>{"D:\\"}; };
  // On Windows "C:x" means x in the current folder of drive C, so it is not absolute despite its
  // drive letter.
  EXPECT_EQ(reveal(state, NativePath("C:x"), shell, drives, PathRules::windows)->text, "INVALID_PATH");
  EXPECT_FALSE(reveal(state, NativePath("C:\\dir"), shell, drives, PathRules::windows));
  EXPECT_FALSE(reveal(state, NativePath("D:"), shell, drives, PathRules::windows));  // the drive's root
  // D: is not part of the scan, so the drive list alone allows it. The bare "D:" gains its
  // backslash, since without one it would mean the drive's current folder.
  EXPECT_EQ(shell.calls.back(), "open D:\\");
}

// Only the scan's root, its items and the listed drives' roots are shown.
TEST(Reveal, IsConfinedToTheHeldScanAndTheListedDrives) {
  struct Case {
    const char* path;
    bool scanned;              // a result rooted at /home/ann/data is held
    const char* check_answer;  // what the item's check finds on disk
    const char* answer;        // empty: shown
    std::vector<std::string> calls;
  };
  // "/home/ann/database" begins with the same text as the root "/home/ann/data" yet lies outside,
  // so containment has to go by whole names. Drive roots show no check entry, as they are not
  // scanned items here.
  const std::vector<Case> cases = {
      {"/home/ann/data", true, nullptr, "", {"check /home/ann/data", "open /home/ann/data"}},
      {"/home/ann/data/", true, nullptr, "", {"check /home/ann/data", "open /home/ann/data"}},
      {"/home/ann/data/docs/a.txt",
       true,
       nullptr,
       "",
       {"check /home/ann/data/docs/a.txt", "show /home/ann/data/docs/a.txt"}},
      {"/home/ann/data/docs/a.txt", true, "CHANGED", "CHANGED", {"check /home/ann/data/docs/a.txt"}},
      {"/home/ann/data/docs", true, "NOT_FOUND", "NOT_FOUND", {"check /home/ann/data/docs"}},
      {"/home/ann", true, nullptr, "OUTSIDE_SCAN", {}},  // the root's parent
      {"/home/ann/secret.txt", true, nullptr, "OUTSIDE_SCAN", {}},
      {"/home/ann/data/../secret.txt", true, nullptr, "OUTSIDE_SCAN", {}},
      {"/home/ann/data/docs/missing", true, nullptr, "OUTSIDE_SCAN", {}},
      {"/home/ann/database", true, nullptr, "OUTSIDE_SCAN", {}},
      {"/media/usb", true, nullptr, "", {"open /media/usb"}},  // a drive's card
      {"/media/usb/", true, nullptr, "", {"open /media/usb"}},
      {"/media/usb/x", true, nullptr, "OUTSIDE_SCAN", {}},
      {"/media/usb", false, nullptr, "", {"open /media/usb"}},
      {"/home/ann/data", false, nullptr, "NOT_SCANNED", {}},
  };
  // "/" is listed, yet "/home/ann" is refused: a listed drive allows its root only, not what lies
  // below it.
  const DriveRootsFn drives = [] { return std::vector<std::string>{"/", "/media/usb"}; };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.scanned ? " scanned" : " not scanned"));
    // A new state for each case, so an unscanned case holds no result from the one before.
    AppState state;
    if (c.scanned) {
      state.store_result(
          testing::make_result("/home/ann/data", {testing::folder("docs", {testing::file("a.txt", 2)})}));
    }
    FakeRevealShell shell;
    if (c.check_answer != nullptr) shell.check_answer = CommandError{c.check_answer};
    auto failure = reveal(state, NativePath(c.path), shell, drives, PathRules::posix);
    EXPECT_EQ(failure ? failure->text : "", c.answer);
    // Comparing the whole list catches an item that was opened although its check failed: the
    // CHANGED case may hold only its check entry.
    EXPECT_EQ(shell.calls, c.calls);
  }
}

}  // namespace
}  // namespace quillmoor
