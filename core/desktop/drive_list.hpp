#pragma once
// The drives the page offers for scanning, with their labels and space.
// Nothing is cached: every call asks the system afresh. One implementation
// per platform: drive_list_linux.cpp (mounted file systems), drive_list_win.cpp
// (drive letters).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor {

struct DriveInfo {
  std::string path;  // "C:\\" on Windows, the mount point on Linux
  std::string label;
  std::uint64_t total = 0;
  // The bytes the user can still write: the whole volume's free space on
  // Windows; on Linux what df shows as Avail (blocks reserved for root are
  // not free to the user).
  std::uint64_t free = 0;
  bool removable = false;
  // The bytes taken, where the system reports them apart from `free` (Linux:
  // df's Used, so the reserved blocks count neither as used nor as free);
  // otherwise total - free.
  std::optional<std::uint64_t> used{};

  bool operator==(const DriveInfo&) const = default;
};

std::vector<DriveInfo> list_drives();

}  // namespace quillmoor
