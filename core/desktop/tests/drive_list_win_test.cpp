// The drive letters as the system reports them. Wine shows its own C: and
// the Linux root as Z:; nothing here reads more than their figures.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/base/utf8.hpp"
#include "core/desktop/drive_list.hpp"
#include "core/desktop/tests/win_test_folder.hpp"

namespace quillmoor {
namespace {

TEST(DriveListWin, ListsFixedDrivesByLetterWithPlausibleFigures) {
  const std::vector<DriveInfo> drives = list_drives();
  ASSERT_FALSE(drives.empty());
  for (const DriveInfo& d : drives) {
    SCOPED_TRACE(d.path);
    ASSERT_EQ(d.path.size(), 3u);
    EXPECT_TRUE(d.path[0] >= 'A' && d.path[0] <= 'Z');
    EXPECT_EQ(d.path.substr(1), ":\\");
    EXPECT_GT(d.total, 0u);
    EXPECT_LE(d.free, d.total);
    EXPECT_TRUE(is_valid_utf8(d.label)) << d.label;
    EXPECT_FALSE(d.used.has_value());  // total - free on Windows
  }
  EXPECT_TRUE(std::is_sorted(drives.begin(), drives.end(),
                             [](const DriveInfo& a, const DriveInfo& b) { return a.path < b.path; }));
  auto has = [&drives](const char* root) {
    return std::any_of(drives.begin(), drives.end(), [root](const DriveInfo& d) { return d.path == root; });
  };
  // The system drive is always there.
  wchar_t windows_folder[MAX_PATH] = {};
  ASSERT_GT(GetWindowsDirectoryW(windows_folder, MAX_PATH), 2u);
  const std::string system_root = {static_cast<char>(windows_folder[0] & ~0x20), ':', '\\'};
  EXPECT_TRUE(has(system_root.c_str())) << system_root;
  if (testing_win::running_under_wine()) {
    EXPECT_TRUE(has("C:\\"));
    EXPECT_TRUE(has("Z:\\"));
  }
}

}  // namespace
}  // namespace quillmoor
