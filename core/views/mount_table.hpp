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

#include "core/views/drive_list.hpp"

namespace quillmoor {

struct MountEntry {
  std::uint64_t device = 0;  // the mount table's major << 32 | minor
  std::string root;         // the part of the file system mounted here ("/" for all of it)
  std::string mount_point;  // unescaped
  std::string fs_type;
  std::string source;  // unescaped; "/dev/sda1" for block devices
};

// Parses mountinfo text; malformed lines are skipped. The octal escapes of
// the kernel ("\040" for a space) are undone.
std::vector<MountEntry> parse_mountinfo(std::string_view text);

bool is_drive_file_system(std::string_view fs_type);

struct VolumeSpace {
  std::uint64_t total = 0;
  std::uint64_t free = 0;
};

// What choosing drives needs to ask the system. Every call asks afresh.
class MountProbe {
 public:
  virtual ~MountProbe() = default;
  // statvfs: capacity and all free blocks (not only those open to the user);
  // nothing when it fails.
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
