#include "core/desktop/mount_table.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "core/base/native_text.hpp"
#include "core/base/utf8.hpp"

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

std::uint64_t parse_number(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// The non-empty components of an absolute path ("." is no component).
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (!part.empty() && part != ".") out.push_back(part);
    i = j + 1;
  }
  return out;
}

std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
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
    std::string mount_point = unescape(f[4]);
    // The kernel writes every mount point as an absolute path. Anything else
    // ("." say) would pass for the root wherever paths are compared name by
    // name, "." being no name.
    if (!mount_point.starts_with('/')) continue;
    out.push_back(MountEntry{parse_device(f[2]), unescape(f[3]), std::move(mount_point), std::string(dash[1]),
                             unescape(dash[2]), parse_number(f[0]), parse_number(f[1])});
  }
  return out;
}

bool is_drive_file_system(std::string_view fs_type) {
  static constexpr std::array<std::string_view, 20> DRIVE_TYPES = {
      "ext2",    "ext3", "ext4", "xfs",      "btrfs", "vfat",    "msdos",  "exfat",    "ntfs", "ntfs3",
      "fuseblk", "f2fs", "jfs",  "reiserfs", "hfs",   "hfsplus", "nilfs2", "bcachefs", "ufs",  "minix"};
  return std::find(DRIVE_TYPES.begin(), DRIVE_TYPES.end(), fs_type) != DRIVE_TYPES.end();
}

std::vector<std::string> reachable_mount_points(const std::vector<MountEntry>& mounts) {
  // (parent id, mount point) -> the last mount there in table order. The top
  // of the tree (its own parent, or a parent outside the table) sits on nothing.
  std::map<std::pair<std::uint64_t, std::string_view>, std::size_t> last_on;
  std::map<std::uint64_t, std::size_t> by_id;
  for (std::size_t i = 0; i < mounts.size(); ++i) by_id.emplace(mounts[i].id, i);
  auto parent_of = [&](std::size_t i) -> std::optional<std::size_t> {
    if (mounts[i].parent == mounts[i].id) return std::nullopt;
    auto it = by_id.find(mounts[i].parent);
    if (it == by_id.end()) return std::nullopt;
    return it->second;
  };
  for (std::size_t i = 0; i < mounts.size(); ++i) {
    if (parent_of(i)) last_on[{mounts[i].parent, mounts[i].mount_point}] = i;
  }

  // Something is mounted on the very point of this mount: its files are out of reach.
  auto topped = [&](std::size_t i) { return last_on.contains({mounts[i].id, mounts[i].mount_point}); };
  // A mount beside it on the same parent covers it: a later one on the same
  // point, or one on a folder above its point (had that one come first, this
  // mount would sit on it, not beside it).
  auto hidden_beside = [&](std::size_t i) {
    const MountEntry& m = mounts[i];
    if (!parent_of(i)) return false;
    if (last_on.at({m.parent, m.mount_point}) != i) return true;
    std::string_view point = m.mount_point;
    while (point.size() > 1) {
      const std::size_t cut = point.rfind('/');
      if (cut == std::string_view::npos) break;
      point = point.substr(0, cut == 0 ? 1 : cut);
      if (last_on.contains({m.parent, point})) return true;
    }
    return false;
  };

  // Whether a path can lead to the mount's point, up the parents; a malformed
  // table with a cycle counts as out of reach.
  enum class Reach : unsigned char { unknown, visiting, yes, no };
  std::vector<Reach> reach(mounts.size(), Reach::unknown);
  auto reachable = [&](std::size_t start) {
    std::vector<std::size_t> chain;
    std::size_t i = start;
    Reach answer = Reach::yes;
    while (true) {
      if (reach[i] == Reach::yes || reach[i] == Reach::no) {
        answer = reach[i];
        break;
      }
      if (reach[i] == Reach::visiting || hidden_beside(i)) {
        answer = Reach::no;
        break;
      }
      reach[i] = Reach::visiting;
      chain.push_back(i);
      std::optional<std::size_t> parent = parent_of(i);
      if (!parent) break;
      // Inside a parent that something tops, only what sits on that same point shows.
      if (topped(*parent) && mounts[*parent].mount_point != mounts[i].mount_point) {
        answer = Reach::no;
        break;
      }
      i = *parent;
    }
    if (answer == Reach::no && reach[i] == Reach::unknown) reach[i] = Reach::no;
    for (std::size_t j : chain) reach[j] = answer;
    return reach[start] == Reach::yes;
  };

  std::vector<std::string> out;
  for (std::size_t i = 0; i < mounts.size(); ++i) {
    if (reachable(i) && !topped(i)) out.push_back(mounts[i].mount_point);
  }
  return out;
}

std::optional<std::string> mount_at_or_below(const std::vector<std::string>& points, std::string_view path) {
  const std::vector<std::string_view> base = components(path);
  const std::string* nearest = nullptr;
  std::size_t nearest_depth = 0;
  for (const std::string& point : points) {
    const std::vector<std::string_view> parts = components(point);
    if (parts.size() < base.size() || !std::equal(base.begin(), base.end(), parts.begin())) continue;
    if (nearest == nullptr || parts.size() < nearest_depth || (parts.size() == nearest_depth && point < *nearest)) {
      nearest = &point;
      nearest_depth = parts.size();
    }
  }
  if (nearest == nullptr) return std::nullopt;
  return *nearest;
}

VolumeSpace volume_space(const BlockCounts& counts) {
  const std::uint64_t unit = counts.fragment_size != 0 ? counts.fragment_size : counts.block_size;
  const std::uint64_t blocks = counts.blocks;
  const std::uint64_t free_blocks = std::min(counts.free_blocks, blocks);
  const std::uint64_t available = std::min(counts.available_blocks, free_blocks);
  return VolumeSpace{saturating_product(blocks, unit), saturating_product(available, unit),
                     saturating_product(blocks - free_blocks, unit)};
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
    if (!drive || !probe.is_directory(point)) continue;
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
    // The path in wire form: a mount point that is not text still scans.
    DriveInfo info{to_wire(m->mount_point), "", space->total, space->free, false, space->used};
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
