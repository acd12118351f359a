// Instance slots on fixture profile folders: several copies in one process
// stand for several processes (each slot is its own open of its lock file).
#include "app/program/instance_slot.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "quillmoor-slots-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

void write(const fs::path& file, const std::string& text = "x") {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

std::string read(const fs::path& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

WebviewProfile profile_in(const fs::path& root) { return {root / "data" / "id", root / "cache" / "id"}; }

TEST(InstanceSlot, EachCopyGetsTheFirstFreeSlotAndItsOwnFolders) {
  TempDir tmp;
  const WebviewProfile base = profile_in(tmp.path);
  auto first = take_instance_slot(base, "id");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->number, 1u);
  EXPECT_EQ(first->profile.data_dir, base.data_dir);
  EXPECT_EQ(first->profile.cache_dir, base.cache_dir);

  auto second = take_instance_slot(base, "id");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->number, 2u);
  EXPECT_EQ(second->profile.data_dir, base.data_dir / "Instance-2");
  EXPECT_EQ(second->profile.cache_dir, base.cache_dir / "Instance-2");
  EXPECT_TRUE(fs::is_directory(second->profile.data_dir));
  EXPECT_TRUE(fs::is_directory(second->profile.cache_dir));

  // The first copy ends: its slot is free for the next start.
  first.reset();
  auto third = take_instance_slot(base, "id");
  ASSERT_TRUE(third);
  EXPECT_EQ(third->number, 1u);

  // Another profile counts its own slots.
  auto elsewhere = take_instance_slot(profile_in(tmp.path / "other"), "id");
  ASSERT_TRUE(elsewhere);
  EXPECT_EQ(elsewhere->number, 1u);
}

TEST(InstanceSlot, WhenEverySlotIsTakenThereIsNone) {
  TempDir tmp;
  const WebviewProfile base = profile_in(tmp.path);
  std::vector<InstanceSlot> held;
  for (unsigned n = 1; n <= INSTANCE_SLOTS; ++n) {
    auto slot = take_instance_slot(base, "id");
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->number, n);
    held.push_back(std::move(*slot));
  }
  EXPECT_FALSE(take_instance_slot(base, "id"));
}

// A lock file that is not a plain file of ours is never used: not followed
// when it is a link (the target stays as it was), never locked when it is
// a FIFO; that slot counts as taken.
TEST(InstanceSlot, APlantedLockFileIsPassedOver) {
  TempDir tmp;
  const WebviewProfile base = profile_in(tmp.path);
  fs::create_directories(base.data_dir);
  write(tmp.path / "precious", "keep me");
  fs::create_symlink(tmp.path / "precious", base.data_dir / "slot-1.lock");
  ASSERT_EQ(::mkfifo((base.data_dir / "slot-2.lock").c_str(), 0600), 0);
  fs::create_directory(base.data_dir / "slot-3.lock");

  auto slot = take_instance_slot(base, "id");
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->number, 4u);
  EXPECT_EQ(read(tmp.path / "precious"), "keep me");
  EXPECT_EQ(fs::symlink_status(base.data_dir / "slot-1.lock").type(), fs::file_type::symlink);
}

// A second start clears its own folder's caches and leaves the running
// copy's alone, even while that copy is writing to them.
TEST(InstanceSlot, ASecondStartLeavesTheFirstCopysCachesAlone) {
  TempDir tmp;
  std::optional<WebviewProfile> first_profile = profile_in(tmp.path);
  for (const auto& folder : first_profile->cache_folders()) write(folder / "stale");
  auto first = settle_profile(first_profile, "id");
  ASSERT_TRUE(first);
  for (const auto& folder : first_profile->cache_folders()) {
    EXPECT_FALSE(fs::exists(folder / "stale")) << folder;
    write(folder / "in-use");
  }

  std::optional<WebviewProfile> second_profile = profile_in(tmp.path);
  const WebviewProfile second_folders = profile_for_slot(*second_profile, 2);
  for (const auto& folder : second_folders.cache_folders()) write(folder / "stale");
  auto second = settle_profile(second_profile, "id");
  ASSERT_TRUE(second);
  EXPECT_EQ(second_profile->data_dir, second_folders.data_dir);
  for (const auto& folder : first_profile->cache_folders()) EXPECT_TRUE(fs::exists(folder / "in-use")) << folder;
  for (const auto& folder : second_folders.cache_folders()) EXPECT_FALSE(fs::exists(folder / "stale")) << folder;
}

TEST(InstanceSlot, WithoutAProfileNothingIsTaken) {
  std::optional<WebviewProfile> none;
  EXPECT_FALSE(settle_profile(none, "id"));
  EXPECT_FALSE(none);
}

}  // namespace
}  // namespace quillmoor
