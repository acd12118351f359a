#include "core/scan/directory_listing.hpp"

#include <sys/mount.h>

#include <cerrno>
#include <functional>

#include <gtest/gtest.h>

#include "core/scan/tests/test_tree.hpp"

namespace quillmoor::listing {
namespace {

using quillmoor::testing::TempTree;

TEST(MountRule, OnlyAnotherMountIsAMountPoint) {
  struct Case {
    const char* label;
    MountIdentity parent, child;
    bool skip;
  };
  constexpr std::uint64_t DISK_DEVICE = 0x0800000001, SUBVOLUME_DEVICE = 0x0000000023;
  const Case cases[] = {
      {"same mount, same device", {DISK_DEVICE, 40, true}, {DISK_DEVICE, 40, true}, false},
      {"same mount, other device (subvolume, snapshot)", {DISK_DEVICE, 40, true}, {SUBVOLUME_DEVICE, 40, true}, false},
      {"other mount, same device (bind mount)", {DISK_DEVICE, 40, true}, {DISK_DEVICE, 41, true}, true},
      {"other mount, other device", {DISK_DEVICE, 40, true}, {SUBVOLUME_DEVICE, 41, true}, true},
      {"no mount ids, same device", {DISK_DEVICE, 0, false}, {DISK_DEVICE, 0, false}, false},
      {"no mount ids, other device", {DISK_DEVICE, 0, false}, {SUBVOLUME_DEVICE, 0, false}, true},
      {"child without a mount id, other device", {DISK_DEVICE, 40, true}, {SUBVOLUME_DEVICE, 0, false}, true},
      {"parent without a mount id, same device", {DISK_DEVICE, 0, false}, {DISK_DEVICE, 41, true}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_other_mount(c.parent, c.child), c.skip) << c.label;
}

std::string listed_folders(const Listing& listing) {
  std::string out;
  for (const SubFolder& f : listing.folders) out += std::string(listing.key(f)) + ";";
  return out;
}

// A folder that becomes a mount point after its parent was listed must not be
// opened as if it were still the plain folder the listing saw.
TEST(OpenChild, RefusesAFolderMountedOverAfterTheListing) {
  struct Case {
    const char* label;
    std::function<int(const TempTree&)> mount_over_sub;  // 0 or errno
    OpenStatus want;
  };
  const Case cases[] = {
      {"nothing mounted", [](const TempTree&) { return 0; }, OpenStatus::opened},
      {"tmpfs",
       [](const TempTree& t) { return ::mount("none", t.at("sub").c_str(), "tmpfs", 0, "size=1m") == 0 ? 0 : errno; },
       OpenStatus::skipped},
      {"bind mount of the same device",
       [](const TempTree& t) {
         return ::mount(t.at("elsewhere").c_str(), t.at("sub").c_str(), nullptr, MS_BIND, nullptr) == 0 ? 0 : errno;
       },
       OpenStatus::skipped},
  };
  for (const Case& c : cases) {
    TempTree t;
    t.dir("sub");
    t.dir("elsewhere");
    Opened root = open_root(t.path());
    ASSERT_EQ(root.status, OpenStatus::opened) << c.label;
    NodeArena arena;
    Listing listing;
    ASSERT_EQ(read_listing(*root.folder, arena, listing), ListStatus::complete) << c.label;
    ASSERT_NE(listed_folders(listing).find("sub;"), std::string::npos) << c.label;

    if (int err = c.mount_over_sub(t); err != 0) {
      if (err == EPERM) GTEST_SKIP() << "cannot mount here";
      FAIL() << c.label << ": mount failed, errno " << err;
    }
    Opened sub = open_child(*root.folder, "sub");
    ::umount2(t.at("sub").c_str(), MNT_DETACH);
    EXPECT_EQ(sub.status, c.want) << c.label;
    EXPECT_EQ(sub.folder != nullptr, c.want == OpenStatus::opened) << c.label;
  }
}

// A listing raises the live counters itself as it goes, so a huge folder moves
// them long before it is finished, and by exactly what it lists: files (links,
// folders and vanished entries not), bytes, each once.
TEST(ReadListing, RaisesTheCountersByExactlyWhatItLists) {
  for (const int files : {10, 3000}) {  // one thread; and the parallel metadata calls
    SCOPED_TRACE(files);
    TempTree t;
    std::uint64_t bytes = 0;
    for (int i = 0; i < files; ++i) {
      t.file("f" + std::to_string(i), static_cast<std::uint64_t>(i % 7));
      bytes += static_cast<std::uint64_t>(i % 7);
    }
    t.dir("sub");
    t.symlink("f0", "link");
    Opened root = open_root(t.path());
    ASSERT_EQ(root.status, OpenStatus::opened);

    ScanControl control;
    NodeArena arena;
    Listing listing;
    listing.counters = &control;
    ASSERT_EQ(read_listing(*root.folder, arena, listing), ListStatus::complete);
    EXPECT_TRUE(listing.counted);
    EXPECT_EQ(listing.nodes.size(), static_cast<std::size_t>(files) + 1);
    EXPECT_EQ(control.files.load(), static_cast<std::uint64_t>(files));
    EXPECT_EQ(control.bytes.load(), bytes);
    EXPECT_EQ(control.dirs.load(), 0u);  // folders are the walker's to count
    EXPECT_EQ(listing.files, static_cast<std::uint64_t>(files));
    EXPECT_EQ(listing.bytes, bytes);
    ASSERT_EQ(listed_folders(listing), "sub;");
    EXPECT_EQ(listing.nodes[listing.folders[0].index].name(), "sub");
    EXPECT_TRUE(listing.nodes[listing.folders[0].index].is_dir());

    // Without counters nothing is raised and the caller is told so.
    Opened again = open_root(t.path());
    ASSERT_EQ(again.status, OpenStatus::opened);
    Listing quiet;
    ASSERT_EQ(read_listing(*again.folder, arena, quiet), ListStatus::complete);
    EXPECT_FALSE(quiet.counted);
    EXPECT_EQ(quiet.nodes.size(), static_cast<std::size_t>(files) + 1);
    EXPECT_EQ(control.files.load(), static_cast<std::uint64_t>(files));
  }
}

}  // namespace
}  // namespace quillmoor::listing
