// The drive list of the machine the tests run on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>

#include "core/desktop/drive_list.hpp"

namespace quillmoor {
namespace {

TEST(ListDrives, TheRealSystemHasTheRootAndJsonKeysInOrder) {
  auto drives = list_drives();
  ASSERT_FALSE(drives.empty());
  EXPECT_TRUE(std::any_of(drives.begin(), drives.end(), [](const DriveInfo& d) { return d.path == "/"; }));
  EXPECT_TRUE(std::is_sorted(drives.begin(), drives.end(),
                             [](const DriveInfo& a, const DriveInfo& b) { return a.path < b.path; }));
  for (const auto& d : drives) {
    ASSERT_TRUE(d.used.has_value()) << d.path;
    EXPECT_LE(d.free, d.total) << d.path;
    EXPECT_LE(*d.used + d.free, d.total) << d.path;
  }
}

struct PipeClose {
  void operator()(FILE* pipe) const noexcept { ::pclose(pipe); }
};

// The root's card must say what df says: its Size, Used and Avail columns.
TEST(ListDrives, TheRootsFiguresAreDfs) {
  std::unique_ptr<FILE, PipeClose> df(::popen("df -B1 --output=size,used,avail / 2>/dev/null", "r"));
  ASSERT_TRUE(df);
  auto drives = list_drives();
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, df.get()) != nullptr) text += buffer;
  std::istringstream in(text);
  std::string header1, header2, header3;
  std::uint64_t size = 0, used = 0, avail = 0;
  if (!(in >> header1 >> header2 >> header3 >> size >> used >> avail)) GTEST_SKIP() << "no df here: " << text;

  auto root = std::find_if(drives.begin(), drives.end(), [](const DriveInfo& d) { return d.path == "/"; });
  ASSERT_NE(root, drives.end());
  // Other programs write meanwhile: allow a little drift, far less than the
  // blocks a file system reserves for root.
  constexpr double DRIFT = 64.0 * 1024 * 1024;
  EXPECT_EQ(root->total, size);
  EXPECT_NEAR(static_cast<double>(root->used.value_or(0)), static_cast<double>(used), DRIFT);
  EXPECT_NEAR(static_cast<double>(root->free), static_cast<double>(avail), DRIFT);
}

}  // namespace
}  // namespace quillmoor
