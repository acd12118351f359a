/*
 * Runs a table of paths through with_windows_drive_root: a letter and colon alone gain a
 * backslash, while the other listed paths, among them "1:" and the empty one, come back unchanged.
 */
#include "core/base/drive_root.hpp"

#include <gtest/gtest.h>

namespace quillmoor {
namespace {

TEST(DriveRoot, ABareDriveBecomesItsRootAndNothingElseChanges) {
  struct Case {
    std::string_view path, normalised;
  };
  for (const Case& c : {
           Case{"C:", "C:\\"},
           Case{"z:", "z:\\"},
           Case{"C:\\", "C:\\"},
           Case{"C:Data", "C:Data"},  // still relative: refused later, not guessed at
           Case{"D:\\Data\\", "D:\\Data\\"},
           Case{"1:", "1:"},
           Case{"", ""},
       }) {
    EXPECT_EQ(with_windows_drive_root(c.path), c.normalised) << c.path;
  }
}

}  // namespace
}  // namespace quillmoor
