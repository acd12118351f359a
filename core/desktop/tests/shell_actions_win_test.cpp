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
#include "core/base/unique_handle_win.hpp"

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
  // Win32's plain form would read "sub." as the folder "sub" beside it.
  fs::create_directory(folder.path() / L"sub");
  EXPECT_TRUE(is_existing_folder(base + "\\sub"));
  EXPECT_FALSE(is_existing_folder(base + "\\sub."));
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

// Records what would be shown; the check is the system's own walk.
class RecordingRevealShell : public RevealShell {
 public:
  std::optional<CommandError> check_item(const ScannedItem& item) override {
    return system_reveal_shell().check_item(item);
  }
  void open_folder(const std::string& path) override { shown.push_back("open " + path); }
  void show_in_folder(const std::string& path) override { shown.push_back("select " + path); }
  std::vector<std::string> shown;
};

// Explorer takes a plain path, which Win32 reads as another item ("d." as
// "d" beside it, "e " as "e") or as a device ("CON", "nul.txt"). Real items
// with these names, made through the extended form, are refused and nothing
// is shown, not even their namesakes; an ordinary name beside them is.
TEST(RevealWin, NamesAPlainPathResolvesToSomethingElseShowNothing) {
  testing_win::TestFolder folder("reveal-names");
  const std::wstring base = L"\\\\?\\" + folder.path().native();
  struct Made {
    std::wstring path;
    bool is_folder;
  };
  std::vector<Made> made;
  // The library's own removal takes plain paths and would trip over these.
  struct Cleanup {
    std::vector<Made>& made;
    ~Cleanup() {
      for (auto it = made.rbegin(); it != made.rend(); ++it) {
        if (it->is_folder) {
          RemoveDirectoryW(it->path.c_str());
        } else {
          DeleteFileW(it->path.c_str());
        }
      }
    }
  } cleanup{made};
  auto make = [&](const std::string& name, bool is_folder) {
    const std::wstring path = base + L"\\" + win::wide(name);
    const bool ok = is_folder ? CreateDirectoryW(path.c_str(), nullptr) != 0
                              : win::Handle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                        FILE_ATTRIBUTE_NORMAL, nullptr))
                                    .valid();
    if (ok) made.push_back({path, is_folder});
    return ok;
  };
  ASSERT_TRUE(make("d", true));
  ASSERT_TRUE(make("e", false));
  const std::vector<std::pair<std::string, bool>> hostile = {{"d.", true},       {"e ", false},   {"CON", true},
                                                             {"aux.txt", false}, {"COM1", false}, {"nul.txt", false}};
  std::vector<testing::NodeSpec> children = {testing::folder("d"), testing::file("e", 0)};
  std::vector<std::pair<std::string, bool>> present;
  for (const auto& [name, is_folder] : hostile) {
    if (!make(name, is_folder)) {
      ADD_FAILURE() << "could not make " << name << " (error " << GetLastError() << ")";
      continue;
    }
    present.emplace_back(name, is_folder);
    children.push_back(is_folder ? testing::folder(name) : testing::file(name, 0));
  }
  const std::string root = native(folder.path());
  AppState state;
  state.store_result(testing::make_result(root, children));
  RecordingRevealShell shell;
  for (const auto& [name, is_folder] : present) {
    SCOPED_TRACE(name);
    const auto outcome = reveal(state, NativePath(root + "\\" + name), shell);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->text, "NAME_UNREACHABLE");
  }
  EXPECT_TRUE(shell.shown.empty());
  // Their namesakes are ordinary items, shown as ever.
  EXPECT_FALSE(reveal(state, NativePath(root + "\\d"), shell));
  EXPECT_FALSE(reveal(state, NativePath(root + "\\e"), shell));
  EXPECT_EQ(shell.shown, (std::vector<std::string>{"open " + root + "\\d", "select " + root + "\\e"}));
  // Everything made is still there.
  for (const Made& m : made) EXPECT_NE(GetFileAttributesW(m.path.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace quillmoor
