// The Windows cache removal against the real file system: deep trees past
// 260 units, and paths the extended-length form must never be given.
// (Links are covered by app/session/tests/tree_removal_walk_test.cpp: Wine cannot make
// junctions, and shows a Linux symbolic link as a plain folder.)
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/session/tree_removal.hpp"
#include "core/desktop/tests/win_test_folder.hpp"

namespace quillmoor {
namespace {

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void write(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

TEST(TreeRemovalWin, RemovesATreeDeeperThanTheClassicLimit) {
  // Not a TestFolder: its clean-up goes through the library's iterator,
  // which is unsafe past 260 units. Only the body under test removes it.
  const std::wstring root =
      std::filesystem::temp_directory_path().native() + L"quillmoor-deep-" + std::to_wstring(GetCurrentProcessId());
  std::wstring folder = L"\\\\?\\" + root;
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  for (int i = 0; i < 30; ++i) {
    folder += L"\\level-" + std::to_wstring(100 + i) + L"-\u00e9";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    write(folder + L"\\entry.bin");
  }
  ASSERT_GT(folder.size(), 300u);
  EXPECT_TRUE(remove_tree(root));
  EXPECT_FALSE(exists(L"\\\\?\\" + root));
}

TEST(TreeRemovalWin, OnlyAbsoluteNormalisedPathsAreTouched) {
  testing_win::TestFolder folder("removal");
  const std::wstring base = folder.path().native();
  ASSERT_TRUE(CreateDirectoryW((base + L"\\cache").c_str(), nullptr));
  write(base + L"\\cache\\entry");
  ASSERT_TRUE(CreateDirectoryW((base + L"\\other").c_str(), nullptr));
  write(base + L"\\other\\entry");

  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(base.c_str()));
  // Relative, dotted or ".."-climbing: refused, nothing removed.
  EXPECT_FALSE(remove_tree(L"cache"));
  EXPECT_FALSE(remove_tree(L".\\cache"));
  EXPECT_FALSE(remove_tree(base + L"\\other\\..\\cache"));
  SetCurrentDirectoryW(previous);
  EXPECT_TRUE(exists(base + L"\\cache\\entry"));
  EXPECT_TRUE(exists(base + L"\\other\\entry"));

  // Separators and "." are normalised before the prefix goes on.
  EXPECT_TRUE(remove_tree(base + L"/./cache/"));
  EXPECT_FALSE(exists(base + L"\\cache"));
  EXPECT_TRUE(exists(base + L"\\other\\entry"));
  // Already gone counts as removed.
  EXPECT_TRUE(remove_tree(base + L"\\cache"));
}

}  // namespace
}  // namespace quillmoor
