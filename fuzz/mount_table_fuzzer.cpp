// The mount table as the kernel's mountinfo text, which a user's mount
// names (FUSE, removable media) write into. Each input is the table's text;
// its last line, when it starts with '/', is also the path asked about.
//
// Properties: the reachable points are mount points of the table; the mount
// found at or below a path is one of the points given and lies at or below
// that path by the path rules' own reckoning; a point asked about itself
// finds a point at the same place; the drives chosen (with a fixed stand-in
// for the system) are in path order and are mount points of the table.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/native_text.hpp"
#include "core/desktop/mount_table.hpp"
#include "core/views/path_rules.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

using namespace quillmoor;

// Answers from its arguments alone, so a run depends on its input only.
class FixedProbe : public MountProbe {
 public:
  std::optional<VolumeSpace> space(const std::string& mount_point) override {
    if (mount_point.size() % 5 == 0) return std::nullopt;
    return volume_space(BlockCounts{4096, 4096, mount_point.size() * 1000, mount_point.size() * 10, 7});
  }
  bool is_directory(const std::string& mount_point) override { return mount_point.size() % 7 != 0; }
  std::optional<std::uint64_t> block_device(const std::string& source) override {
    if (!source.starts_with("/dev/")) return std::nullopt;
    return static_cast<std::uint64_t>(8) << 32 | (source.size() & 0xff);
  }
  bool removable(std::uint64_t device) override { return (device & 1) != 0; }
  std::string label(std::uint64_t device) override { return device % 3 == 0 ? "" : "label"; }
};

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<MountEntry> mounts = parse_mountinfo(text);
  std::vector<std::string> all_points;
  std::vector<std::string> wire_points;  // drives name their paths in wire form
  for (const MountEntry& m : mounts) {
    all_points.push_back(m.mount_point);
    wire_points.push_back(to_wire(m.mount_point));
  }

  const std::vector<std::string> reachable = reachable_mount_points(mounts);
  FUZZ_CHECK(reachable.size() <= mounts.size());
  for (const std::string& point : reachable) FUZZ_CHECK(contains(all_points, point));

  const std::size_t last_line = text.rfind('\n');
  const std::string_view asked = last_line == std::string_view::npos ? text : text.substr(last_line + 1);
  if (asked.starts_with('/')) {
    if (std::optional<std::string> found = mount_at_or_below(all_points, asked)) {
      FUZZ_CHECK(contains(all_points, *found));
      if (found->starts_with('/')) FUZZ_CHECK(relative_names(asked, *found, PathRules::posix).has_value());
    }
  }
  for (const std::string& point : reachable) {
    if (!point.starts_with('/')) continue;
    const std::optional<std::string> found = mount_at_or_below(reachable, point);
    FUZZ_CHECK(found.has_value());
    const auto below = relative_names(point, *found, PathRules::posix);
    FUZZ_CHECK(below.has_value() && below->empty());
  }

  FixedProbe probe;
  const std::vector<DriveInfo> drives = select_drives(mounts, probe);
  for (std::size_t i = 0; i < drives.size(); ++i) {
    FUZZ_CHECK(contains(wire_points, drives[i].path));
    if (i > 0) FUZZ_CHECK(drives[i - 1].path <= drives[i].path);
  }
  return 0;
}
