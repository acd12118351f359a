#include "core/views/mount_table.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>

#include "core/scan/utf8.hpp"

namespace quillmoor {
namespace {

// The kernel writes space, tab, newline and backslash in mountinfo fields as
// three-digit octal escapes.
std::string unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out += static_cast<char>(((a - '0') << 6) | ((b - '0') << 3) | (c - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ') ++j;
    if (j > i) fields.push_back(line.substr(i, j - i));
    i = j;
  }
  return fields;
}

// "8:1" -> major << 32 | minor; 0 when malformed.
std::uint64_t parse_device(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return 0;
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  auto [p1, e1] = std::from_chars(text.data(), text.data() + colon, major);
  auto [p2, e2] = std::from_chars(text.data() + colon + 1, text.data() + text.size(), minor);
  if (e1 != std::errc() || e2 != std::errc() || p1 != text.data() + colon || p2 != text.data() + text.size()) return 0;
  return (major << 32) | (minor & 0xffffffffu);
}

}  // namespace

std::vector<MountEntry> parse_mountinfo(std::string_view text) {
  // id parent major:minor root mount-point options [optional...] - type source super-options
  std::vector<MountEntry> out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    std::vector<std::string_view> f = fields_of(line);
    if (f.size() < 7) continue;
    auto dash = std::find(f.begin() + 6, f.end(), "-");
    if (dash == f.end() || f.end() - dash < 3) continue;
    out.push_back(MountEntry{parse_device(f[2]), unescape(f[3]), unescape(f[4]), std::string(dash[1]), unescape(dash[2])});
  }
  return out;
}

bool is_drive_file_system(std::string_view fs_type) {
  static constexpr std::array<std::string_view, 20> kDriveTypes = {
      "ext2", "ext3",    "ext4",  "xfs",     "btrfs",  "vfat", "msdos", "exfat",   "ntfs",    "ntfs3",
      "fuseblk", "f2fs", "jfs",   "reiserfs", "hfs",   "hfsplus", "nilfs2", "bcachefs", "ufs", "minix"};
  return std::find(kDriveTypes.begin(), kDriveTypes.end(), fs_type) != kDriveTypes.end();
}

std::vector<DriveInfo> select_drives(const std::vector<MountEntry>& mounts, MountProbe& probe) {
  // Only the last mount on a mount point is visible; earlier ones are covered.
  std::map<std::string, const MountEntry*> visible;
  for (const MountEntry& m : mounts) visible[m.mount_point] = &m;

  // One mount per device (the source): the root when it is on that device,
  // else a mount of the whole file system before a mount of a part of it,
  // then the shorter mount point.
  auto better = [](const MountEntry& a, const MountEntry& b) {
    if ((a.mount_point == "/") != (b.mount_point == "/")) return a.mount_point == "/";
    if ((a.root == "/") != (b.root == "/")) return a.root == "/";
    if (a.mount_point.size() != b.mount_point.size()) return a.mount_point.size() < b.mount_point.size();
    return a.mount_point < b.mount_point;
  };
  std::map<std::string, const MountEntry*> by_source;
  const MountEntry* root = nullptr;
  for (const auto& [point, m] : visible) {
    if (point == "/") root = m;
    const bool drive = is_drive_file_system(m->fs_type) && m->source.starts_with("/dev/");
    if (!drive || !is_valid_utf8(point) || !probe.is_directory(point)) continue;
    auto [it, fresh] = by_source.try_emplace(m->source, m);
    if (!fresh && better(*m, *it->second)) it->second = m;
  }

  std::vector<const MountEntry*> chosen;
  for (const auto& [source, m] : by_source) chosen.push_back(m);
  // The root is always offered, whatever its file system.
  if (root != nullptr && std::find(chosen.begin(), chosen.end(), root) == chosen.end()) chosen.push_back(root);

  std::vector<DriveInfo> drives;
  for (const MountEntry* m : chosen) {
    auto space = probe.space(m->mount_point);
    if (!space) continue;
    DriveInfo info{m->mount_point, "", space->total, space->free, false};
    if (m != root || is_drive_file_system(m->fs_type)) {
      // The device node may be missing (containers); the mount table's own
      // device number still finds the disk in sysfs.
      std::optional<std::uint64_t> device = probe.block_device(m->source);
      if (!device && (m->device >> 32) != 0) device = m->device;
      if (device) {
        info.label = sanitize_utf8(probe.label(*device));
        info.removable = probe.removable(*device);
      }
    }
    drives.push_back(std::move(info));
  }
  std::sort(drives.begin(), drives.end(), [](const DriveInfo& a, const DriveInfo& b) { return a.path < b.path; });
  return drives;
}

}  // namespace quillmoor
