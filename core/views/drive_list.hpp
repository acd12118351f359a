#pragma once
// The drives the page offers for scanning, with their labels and space.
// Nothing is cached: every call asks the system afresh. One implementation
// per platform: drive_list_linux.cpp (mounted file systems), drive_list_win.cpp
// (drive letters).
#include <cstdint>
#include <string>
#include <vector>

#include "commands/json.hpp"

namespace quillmoor {

struct DriveInfo {
  std::string path;  // "C:\\" on Windows, the mount point on Linux
  std::string label;
  std::uint64_t total = 0;
  std::uint64_t free = 0;
  bool removable = false;

  bool operator==(const DriveInfo&) const = default;
};

std::vector<DriveInfo> list_drives();

// Keys in the order the page reads them: path, label, total, free, removable.
Json drives_to_json(const std::vector<DriveInfo>& drives);

}  // namespace quillmoor
