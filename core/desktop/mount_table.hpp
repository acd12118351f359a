#pragma once
// Choosing the drives of a Linux system from its mount table. Plain code over
// the text of /proc/self/mountinfo and a narrow probe of the system, compiled
// and tested everywhere; drive_list_linux.cpp supplies the real probe.
//
// A drive is a mounted local block-device file system that a user would call
// a drive (ext4, xfs, btrfs, vfat, exfat, ntfs, f2fs...), once per device, at
// the mount that shows the whole file system. Pseudo and virtual file systems
// (proc, sysfs, tmpfs, cgroup, overlay, squashfs images...) never count,
// except the root "/", which is always listed, even where it is virtual
// (containers). Optical media are left out, as on Windows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/desktop/drive_list.hpp"

namespace quillmoor {

struct MountEntry {
  std::uint64_t device = 0;  // the mount table's major << 32 | minor
  std::string root;          // the part of the file system mounted here ("/" for all of it)
  std::string mount_point;   // unescaped
  std::string fs_type;
  std::string source;        // unescaped; "/dev/sda1" for block devices
  std::uint64_t id = 0;      // this mount's id
  std::uint64_t parent = 0;  // the id of the mount it sits on (itself or absent for the top)
};

// Parses mountinfo text; malformed lines are skipped. The octal escapes of
// the kernel ("\040" for a space) are undone.
std::vector<MountEntry> parse_mountinfo(std::string_view text);

bool is_drive_file_system(std::string_view fs_type);

// The mount points a path can reach. A mount is out of reach when another
// mount covers it (one mounted on the same point above it, or one on the same
// parent mount at a folder above its point), and so is everything mounted
// inside a mount that is out of reach. In table order.
std::vector<std::string> reachable_mount_points(const std::vector<MountEntry>& mounts);

// The mount point among `points` that is `path` itself or lies below it,
// compared component by component (so /a/bc is not below /a/b); the one
// nearest to `path` when there are several. Both sides are absolute paths
// whose folders are already resolved.
std::optional<std::string> mount_at_or_below(const std::vector<std::string>& points, std::string_view path);

// A volume's space as df reports it: `total` is its size, `free` what an
// ordinary user can still write (df's Avail), `used` what is taken (df's
// Used). Blocks reserved for root are neither used nor free, so used + free
// can be less than total.
struct VolumeSpace {
  std::uint64_t total = 0;
  std::uint64_t free = 0;
  std::uint64_t used = 0;

  bool operator==(const VolumeSpace&) const = default;
};

// statvfs's counts, by name, so the arithmetic is testable everywhere.
struct BlockCounts {
  std::uint64_t fragment_size = 0;     // f_frsize, the unit of the counts (0 on some old file systems)
  std::uint64_t block_size = 0;        // f_bsize, the unit when f_frsize is 0
  std::uint64_t blocks = 0;            // f_blocks
  std::uint64_t free_blocks = 0;       // f_bfree, including the blocks reserved for root
  std::uint64_t available_blocks = 0;  // f_bavail, open to ordinary users
};

// Saturates at the largest value instead of wrapping, and never answers a
// free or used figure above the total, whatever a file system reports.
VolumeSpace volume_space(const BlockCounts& counts);

// What choosing drives needs to ask the system. Every call asks afresh.
class MountProbe {
 public:
  virtual ~MountProbe() = default;
  // statvfs through volume_space; nothing when it fails.
  virtual std::optional<VolumeSpace> space(const std::string& mount_point) = 0;
  virtual bool is_directory(const std::string& mount_point) = 0;
  // The device number (major << 32 | minor) of a block-device source,
  // nothing when it is not one or its node is missing.
  virtual std::optional<std::uint64_t> block_device(const std::string& source) = 0;
  // From sysfs; for a partition, its disk's flag.
  virtual bool removable(std::uint64_t device) = 0;
  // The file-system label of the device, "" when none.
  virtual std::string label(std::uint64_t device) = 0;
};

// The drives, ordered by path.
std::vector<DriveInfo> select_drives(const std::vector<MountEntry>& mounts, MountProbe& probe);

}  // namespace quillmoor
