/*
 * Feeds literal mountinfo text and made-up probe answers through the mount code, so no case
 * depends on the machine's own mounts. The text is first parsed into records. Drive selection then
 * joins those records with what a probe says about space, device, removability and label, while
 * the reachability tests drop the hidden mounts and look up the nearest one at or below a path.
 * The arithmetic that turns block counts into byte figures is tested apart, as it needs neither
 * text nor probe.
 */
#include "core/desktop/mount_table.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <set>

#include "core/base/native_text.hpp"
#include "core/desktop/drive_list.hpp"

namespace quillmoor {
namespace {

// Packs a device number as the parser does: major in the upper 32 bits, minor in the lower, so
// dev(8, 17) is 34359738385. A minor of 2^32 or more would spill into the major.
constexpr std::uint64_t dev(std::uint64_t major, std::uint64_t minor) { return (major << 32) | minor; }

// Answers from tables that each test fills. A point or source that is not listed has no space
// figures, is a directory and has no device node; an unlisted device is fixed and has no label.
class FakeProbe : public MountProbe {
 public:
  std::map<std::string, VolumeSpace> spaces;
  std::set<std::string> not_directories;
  std::map<std::string, std::uint64_t> devices;
  std::set<std::uint64_t> removable_devices;
  std::map<std::uint64_t, std::string> labels;
  int space_calls = 0;

  // An unlisted point answers nullopt, which is how a failing statvfs is played.
  std::optional<VolumeSpace> space(const std::string& point) override {
    ++space_calls;
    auto it = spaces.find(point);
    if (it == spaces.end()) return std::nullopt;
    return it->second;
  }
  bool is_directory(const std::string& point) override { return !not_directories.contains(point); }
  std::optional<std::uint64_t> block_device(const std::string& source) override {
    auto it = devices.find(source);
    if (it == devices.end()) return std::nullopt;
    return it->second;
  }
  bool removable(std::uint64_t device) override { return removable_devices.contains(device); }
  // The contains() check keeps operator[] from adding an empty label for a device that was only
  // asked about.
  std::string label(std::uint64_t device) override { return labels.contains(device) ? labels[device] : ""; }
};

TEST(MountInfo, ParsesFieldsAndUndoesTheKernelsEscapes) {
  auto mounts = parse_mountinfo(
      "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
      "40 27 8:17 /photos /media/My\\040Disk rw,nosuid shared:5 master:1 - exfat /dev/sdb1 rw\n"
      "garbage line\n"
      "42 27 0:39 / . rw - tmpfs tmpfs rw\n"  // no mount point the kernel writes is relative
      "43 27 0:40 / mnt/x rw - tmpfs tmpfs rw\n"
      "41 27 0:38 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw");
  // Six lines go in and three are dropped: the garbage and the two relative mount points. The last
  // line counts although no newline ends it. The second has two optional fields before the lone
  // "-" and the others none, so type and source must be found from that dash, not by a fixed
  // position.
  ASSERT_EQ(mounts.size(), 3u);
  EXPECT_EQ(mounts[0].device, dev(254, 0));
  EXPECT_EQ(mounts[1].mount_point, "/media/My Disk");
  EXPECT_EQ(mounts[1].root, "/photos");
  EXPECT_EQ(mounts[1].fs_type, "exfat");
  EXPECT_EQ(mounts[1].source, "/dev/sdb1");
  EXPECT_EQ(mounts[2].fs_type, "cgroup2");
}

TEST(SelectDrives, ListsDisksOncePerDeviceWithTheRootAlwaysAndInPathOrder) {
  auto mounts = parse_mountinfo(
      "1 0 8:2 / / rw - ext4 /dev/sda2 rw\n"
      "2 1 0:20 / /proc rw - proc proc rw\n"
      "3 1 0:21 / /tmp rw - tmpfs tmpfs rw\n"
      "4 1 8:3 / /home rw - xfs /dev/sda3 rw\n"
      "5 1 8:3 /me/shared /srv/shared rw - xfs /dev/sda3 rw\n"  // a second mount of the same device
      "6 1 8:2 /var /var rw - ext4 /dev/sda2 rw\n"              // the root's device again
      "7 1 8:17 / /media/usb rw - vfat /dev/sdb1 rw\n"
      "8 1 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
      "9 1 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro\n"
      "10 1 0:50 / /data rw - btrfs /dev/nvme0n1p1 rw\n"
      "11 1 0:51 /@snap /data/snapshots rw - btrfs /dev/nvme0n1p1 rw\n"
      "12 1 0:60 / /mnt/nas rw - nfs server:/export rw\n"
      "13 1 8:33 / /media/gone rw - ext4 /dev/sdc1 rw\n"  // statvfs fails: left out
      "14 1 8:2 /etc/hostname /etc/hostname rw - ext4 /dev/sda2 rw\n"
      "15 1 8:49 / /media/caf\xe9 rw - ext4 /dev/sdd1 rw\n");  // a mount point that is not text
  FakeProbe probe;
  // Every mount point in the table except /media/gone gets figures, so any other row missing from
  // the result was left out for a reason of its own.
  for (auto point : {"/", "/home", "/srv/shared", "/var", "/media/usb", "/snap/core/1", "/media/cdrom", "/data",
                     "/data/snapshots", "/mnt/nas", "/proc", "/tmp", "/etc/hostname", "/media/caf\xe9"}) {
    // Total, free, used. Used and free add up to 950, not 1000, so a used figure worked out as
    // total - free (600) would fail the comparison.
    probe.spaces[point] = VolumeSpace{1000, 400, 550};
  }
  // Figures unlike the others' show that each drive gets those of its own mount point.
  probe.spaces["/home"] = VolumeSpace{5000, 1234, 3766};
  probe.not_directories.insert("/etc/hostname");
  // Both btrfs rows carry different numbers in the table (0:50 and 0:51) but name one source, so
  // it takes the node's number, 259:1, to see them as one disk. /dev/sdd1 has no entry here and is
  // still listed.
  probe.devices = {
      {"/dev/sda2", dev(8, 2)}, {"/dev/sda3", dev(8, 3)}, {"/dev/sdb1", dev(8, 17)}, {"/dev/nvme0n1p1", dev(259, 1)}};
  probe.removable_devices = {dev(8, 17)};
  probe.labels = {{dev(8, 17), "STICK"}, {dev(8, 3), "home \xff"}};

  // Five of the fifteen rows remain, sorted by path. The label's invalid byte becomes U+FFFD,
  // while the mount point that is not text is expected in its to_wire form.
  std::vector<DriveInfo> want = {
      {"/", "", 1000, 400, false, 550},
      {"/data", "", 1000, 400, false, 550},
      {"/home", "home \xEF\xBF\xBD", 5000, 1234, false, 3766},
      {to_wire("/media/caf\xe9"), "", 1000, 400, false, 550},
      {"/media/usb", "STICK", 1000, 400, true, 550},
  };
  EXPECT_EQ(select_drives(mounts, probe), want);
}

TEST(SelectDrives, AVirtualRootIsStillListedAndCoveredMountsDoNotCount) {
  auto mounts = parse_mountinfo(
      "1 0 0:40 / / rw - overlay overlay rw\n"
      "2 1 254:1 / /mnt/disk rw - ext4 /dev/vdb rw\n"
      "3 1 0:41 / /mnt/disk rw - tmpfs tmpfs rw\n");  // covers the disk
  FakeProbe probe;
  // Space is asked by path, so /mnt/disk answers with the figures of the tmpfs on top. Listing the
  // covered disk would pair its label with another volume's numbers.
  probe.spaces = {{"/", {100, 50, 45}}, {"/mnt/disk", {7, 7, 0}}};
  probe.labels = {{dev(254, 1), "hidden"}};
  EXPECT_EQ(select_drives(mounts, probe), (std::vector<DriveInfo>{{"/", "", 100, 50, false, 45}}));
}

// The probe knows no node for /dev/vda. The label and the removable flag are stored under 254:0
// alone, so they are found just when the number from the mount table is used.
TEST(SelectDrives, UsesTheMountTablesDeviceWhenTheNodeIsMissing) {
  auto mounts = parse_mountinfo("1 0 254:0 / / rw - ext4 /dev/vda rw\n");
  FakeProbe probe;
  probe.spaces = {{"/", {100, 50, 50}}};
  probe.removable_devices = {dev(254, 0)};
  probe.labels = {{dev(254, 0), "root"}};
  EXPECT_EQ(select_drives(mounts, probe), (std::vector<DriveInfo>{{"/", "root", 100, 50, true, 50}}));
}

TEST(MountsBelow, OnlyReachableMountsCountAndNamesCompareWhole) {
  auto mounts = parse_mountinfo(
      "1 0 254:0 / / rw - ext4 /dev/vda rw\n"
      "2 1 254:16 / /srv/My\\040Disk rw - ext4 /dev/vdb rw\n"
      "3 1 0:31 / /a/bc rw - tmpfs tmpfs rw\n"
      "4 1 254:32 / /mnt/disk rw - ext4 /dev/vdc rw\n"
      "5 4 0:33 / /mnt/disk/inner rw - tmpfs tmpfs rw\n"
      "6 1 0:34 / /mnt rw - tmpfs tmpfs rw\n"  // hides 4, and 5 with it
      "7 6 0:35 / /mnt/new rw - tmpfs tmpfs rw\n"
      "8 1 0:36 / /over rw - tmpfs tmpfs rw\n"
      "9 8 0:37 / /over rw - tmpfs tmpfs rw\n"           // on top of 8
      "10 8 0:38 / /over/under rw - tmpfs tmpfs rw\n");  // inside the hidden 8
  // The result keeps the table's order. /over appears once, for 9; 10 is dropped although its path
  // lies below /over, because its parent is the hidden 8.
  const std::vector<std::string> reachable = reachable_mount_points(mounts);
  EXPECT_EQ(reachable, (std::vector<std::string>{"/", "/srv/My Disk", "/a/bc", "/mnt", "/mnt/new", "/over"}));

  struct Case {
    std::string path;
    std::optional<std::string> mount;
  };
  // The answer is the nearest mount at or below the path, never the one that contains it: /home/me
  // gets nullopt although it lies on the root's mount.
  const std::vector<Case> cases = {
      {"/a/b", std::nullopt},  // /a/bc only starts with the name
      {"/a", "/a/bc"},
      {"/a/bc", "/a/bc"},
      {"/a/bc/", "/a/bc"},
      {"/a/bc/x", std::nullopt},  // inside a mount is not at or below one
      {"/srv", "/srv/My Disk"},
      {"/srv/My", std::nullopt},
      {"/srv/My Disk", "/srv/My Disk"},
      {"/mnt/disk", std::nullopt},  // hidden under /mnt
      {"/mnt", "/mnt"},             // the nearest: itself before /mnt/new
      {"/over/under", std::nullopt},
      {"/", "/"},
      {"/home/me", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(mount_at_or_below(reachable, c.path), c.mount) << c.path;
}

TEST(MountsBelow, ALaterMountOnTheSamePointWinsAndACycleEnds) {
  // A top that is its own parent; the same point twice on one parent (the
  // later one is on top); two mounts on each other, which only a corrupt
  // table could hold, are out of reach rather than a loop.
  auto mounts = parse_mountinfo(
      "1 1 254:0 / / rw - ext4 /dev/vda rw\n"
      "2 1 0:40 / /x rw - tmpfs a rw\n"
      "3 1 0:41 / /x rw - tmpfs b rw\n"
      "4 5 0:42 / /loop/a rw - tmpfs c rw\n"
      "5 4 0:43 / /loop/b rw - tmpfs d rw\n");
  std::vector<std::string> reachable = reachable_mount_points(mounts);
  EXPECT_EQ(reachable, (std::vector<std::string>{"/", "/x"}));
  // Checks the first two fields of a line, the mount's own number and its parent's, from which
  // reachability is worked out.
  EXPECT_EQ(mounts[2].id, 3u);
  EXPECT_EQ(mounts[2].parent, 1u);
}

TEST(VolumeSpace, MatchesDfAndNeverOverflows) {
  constexpr std::uint64_t LARGEST = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* what;
    BlockCounts counts;
    VolumeSpace want;
  };
  // Counts are fragment size, block size, total, free and available blocks; wanted are total, free
  // and used bytes. Free comes from the available blocks, used from total minus all free ones: 10
  // blocks of 1024 with 4 free and 2 available give 10240, 2048 and 6144. With 150 free of 100, an
  // unsigned subtraction would wrap, so used is 0. In the saturating case 2^20 * 2^50 is 2^70,
  // past 64 bits.
  const std::vector<Case> cases = {
      // 1000 blocks, 300 free of which 50 reserved for root: df says Used 700, Avail 250.
      {"reserved blocks are neither used nor free", {4096, 4096, 1000, 300, 250}, {4096000, 1024000, 2867200}},
      {"no reserve", {512, 4096, 10, 4, 4}, {5120, 2048, 3072}},
      {"no fragment size: the block size", {0, 1024, 10, 4, 2}, {10240, 2048, 6144}},
      {"figures past the total are cut back", {1, 1, 100, 150, 200}, {100, 100, 0}},
      {"saturates instead of wrapping",
       {1u << 20, 1u << 20, 1ull << 50, 1ull << 49, 1ull << 49},
       {LARGEST, LARGEST, LARGEST}},
      {"an empty file system", {4096, 4096, 0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(volume_space(c.counts), c.want) << c.what;
}

}  // namespace
}  // namespace quillmoor
