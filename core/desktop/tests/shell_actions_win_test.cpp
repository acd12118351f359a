// The Windows bodies of the shell actions against the system itself: the
// command line as the system splits it, the folder check, the relaunch's
// quoting read back by the same parser, and the running program's path.
// Nothing here opens a window or starts a program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/native_text.hpp"
#include "core/desktop/command_line_win.hpp"
#include "core/desktop/folder_check.hpp"
#include "core/desktop/initial_path.hpp"
#include "core/desktop/relaunch.hpp"
#include "core/scan/app_state.hpp"
#include "core/desktop/reveal.hpp"
#include "core/views/tests/tree_fixture.hpp"
#include "core/desktop/tests/win_test_folder.hpp"
#include "core/desktop/win_handles_win.hpp"
#include "core/desktop/windows_quoting.hpp"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using testing_win::native;

TEST(CommandLineWin, SplitsByTheSystemsRulesIntoNativeText) {
  struct Case {
    const wchar_t* line;
    Args args;
  };
  const std::vector<Case> cases = {
      {L"", {}},
      {L"quillmoor.exe", {}},
      {L"\"C:\\Program Files\\quillmoor.exe\"", {}},
      {L"quillmoor.exe \"C:\\Program Files\\Data\"", {"C:\\Program Files\\Data"}},
      {L"quillmoor.exe D:\\Data\\ second", {"D:\\Data\\", "second"}},
      // The relaunch writes a root with its backslash doubled before the
      // closing quote; written single, the quote is taken as text.
      {L"quillmoor.exe \"C:\\\\\"", {"C:\\"}},
      {L"quillmoor.exe \"C:\\\"", {"C:\""}},
      {L"quillmoor.exe \"D:\\\u0414\u0430\u043d\u043d\u044b\u0435\"",
       {"D:\\\xd0\x94\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd0\xb5"}},
      // An unpaired surrogate keeps its own bytes (WTF-8), never U+FFFD.
      {L"quillmoor.exe C:\\x\xd800y", {"C:\\x\xed\xa0\x80y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(native(c.line));
    EXPECT_EQ(command_line_arguments(c.line), c.args);
  }
}

TEST(CommandLineWin, TheRelaunchQuotingComesBackExactlyThroughTheSystemsParser) {
  for (const std::string& argument :
       {std::string("C:\\"), std::string("D:\\Data\\Photos"), std::string("C:\\Program Files\\x\\"),
        std::string("\\\\server\\share\\"), std::string("C:\\a \"quoted\" name"), std::string("ends\\\\"),
        std::string("C:\\\xd0\x94 \xe2\x82\xac"), std::string("x\\\"y"), std::string("")}) {
    SCOPED_TRACE(argument);
    const std::wstring line = L"quillmoor.exe " + win::wide(quote_windows_argument(argument));
    EXPECT_EQ(command_line_arguments(line.c_str()), Args{argument});
  }
}

TEST(InitialPathWin, AnswersTheFolderTheCommandLineNamesAndNothingElse) {
  testing_win::TestFolder folder("initial");
  const fs::path data = folder.path() / L"My Data";
  fs::create_directory(data);
  std::ofstream(folder.path() / L"notes.txt") << "x";
  const std::string base = native(folder.path());
  const std::wstring wide_base = folder.path().native();
  struct Case {
    std::wstring line;
    std::optional<std::string> answer;
  };
  const std::vector<Case> cases = {
      {L"q.exe \"" + wide_base + L"\\My Data\\\\\"", base + "\\My Data\\"},  // unchanged, separator kept
      {L"q.exe \"" + wide_base + L"\\My Data\"", base + "\\My Data"},
      {L"q.exe \"" + wide_base + L"\\notes.txt\" \"" + wide_base + L"\\My Data\"", std::nullopt},
      {L"q.exe \"" + wide_base + L"\\missing\"", std::nullopt},
      {L"q.exe", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(native(c.line));
    EXPECT_EQ(initial_path(command_line_arguments(c.line.c_str())), c.answer);
  }
  // A bare drive is that drive's root.
  EXPECT_EQ(initial_path(command_line_arguments(L"q.exe c:")), std::optional<std::string>("c:\\"));
}

TEST(FolderCheckWin, OnlyAnExistingFolderIsOne) {
  testing_win::TestFolder folder("folder-check");
  std::ofstream(folder.path() / L"file.txt") << "x";
  const std::string base = native(folder.path());
  EXPECT_TRUE(is_existing_folder(base));
  EXPECT_TRUE(is_existing_folder(base + "\\"));
  EXPECT_TRUE(is_existing_folder("C:\\"));
  EXPECT_FALSE(is_existing_folder(base + "\\file.txt"));
  EXPECT_FALSE(is_existing_folder(base + "\\missing"));
  EXPECT_FALSE(is_existing_folder(""));
  EXPECT_FALSE(is_existing_folder(base + std::string("\0x", 2)));
}

TEST(RelaunchWin, FindsTheRunningProgram) {
  auto path = system_elevation_shell().executable_path();
  ASSERT_TRUE(std::holds_alternative<std::string>(path));
  const std::string& text = std::get<std::string>(path);
  EXPECT_TRUE(text.ends_with(".exe")) << text;
  EXPECT_TRUE(fs::exists(win::wide(text)));
}

TEST(RevealWin, AnItemGoneOrChangedSinceTheScanOpensNothing) {
  testing_win::TestFolder folder("reveal");
  fs::create_directory(folder.path() / L"now-a-folder.txt");
  AppState state;
  state.store_result(testing::make_result(native(folder.path()),
                                          {testing::file("missing.txt", 1), testing::file("now-a-folder.txt", 1)}));
  EXPECT_EQ(reveal(state, NativePath(native(folder.path() / L"missing.txt")))->text, "NOT_FOUND");
  EXPECT_EQ(reveal(state, NativePath(native(folder.path() / L"now-a-folder.txt")))->text, "CHANGED");
  EXPECT_EQ(reveal(state, NativePath(native(folder.path() / L"other.txt")))->text, "OUTSIDE_SCAN");
  EXPECT_EQ(reveal(state, NativePath("relative\\x"))->text, "INVALID_PATH");
}

}  // namespace
}  // namespace quillmoor
