// The drive list of the machine the tests run on.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/views/drive_list.hpp"

namespace quillmoor {
namespace {

// Runs against real mounts, so it asserts only general properties: a "/" entry, paths in ascending
// order, and free space within the total.
TEST(ListDrives, TheRealSystemHasTheRootAndJsonKeysInOrder) {
  auto drives = list_drives();
  ASSERT_FALSE(drives.empty());
  EXPECT_TRUE(std::any_of(drives.begin(), drives.end(), [](const DriveInfo& d) { return d.path == "/"; }));
  EXPECT_TRUE(std::is_sorted(drives.begin(), drives.end(),
                             [](const DriveInfo& a, const DriveInfo& b) { return a.path < b.path; }));
  for (const auto& d : drives) EXPECT_LE(d.free, d.total) << d.path;
  // Compared as dumped text, so a changed key order fails here even when the values are right.
  Json json = drives_to_json({{"/", "L", 10, 4, true}});
  EXPECT_EQ(json.dump(), R"([{"path":"/","label":"L","total":10,"free":4,"removable":true}])");
}

}  // namespace
}  // namespace quillmoor
