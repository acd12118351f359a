// Instance slots as the system's named mutexes: several copies in one
// process stand for several processes (each slot is its own mutex handle).
#include <windows.h>

#include <gtest/gtest.h>

#include "app/program/instance_slot.hpp"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    path = fs::temp_directory_path() / ("quillmoor-slots-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

TEST(InstanceSlotWin, EachCopyGetsTheFirstFreeSlotAndItsOwnFolder) {
  TempDir tmp;
  const WebviewProfile base{tmp.path / "id", tmp.path / "id"};
  auto first = take_instance_slot(base, "dev.test.slots");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->number, 1u);
  EXPECT_EQ(first->profile.data_dir, base.data_dir);

  auto second = take_instance_slot(base, "dev.test.slots");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->number, 2u);
  EXPECT_EQ(second->profile.data_dir, base.data_dir / "Instance-2");
  EXPECT_TRUE(fs::is_directory(second->profile.data_dir));

  first.reset();
  auto third = take_instance_slot(base, "dev.test.slots");
  ASSERT_TRUE(third);
  EXPECT_EQ(third->number, 1u);

  // Another profile folder counts its own slots.
  auto elsewhere = take_instance_slot(WebviewProfile{tmp.path / "other", tmp.path / "other"}, "dev.test.slots");
  ASSERT_TRUE(elsewhere);
  EXPECT_EQ(elsewhere->number, 1u);
}

}  // namespace
}  // namespace quillmoor
