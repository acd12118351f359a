// Reads each input as a whole NTFS volume held in memory, as the scanner
// reads an image: boot sector, the MFT through its runs, every record's
// fixups and attributes, the tree. Any input must end in a tree or in a
// refusal (NOT_NTFS, READ_FAILED; NOT_FOUND for a root that is not there),
// within the bounds given: a tree holds its own totals and counts, its
// children in the one order, names that are each one path component, and
// no more records were read than allowed.
// The root is also looked up by a path in the wrong case, so the volume's
// own upper-case table (hostile too) is used.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/error_codes.hpp"
#include "core/scan/child_order.hpp"
#include "core/scan/ntfs/ntfs_scan.hpp"
#include "core/scan/ntfs/volume_source.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

using namespace quillmoor;

// Iterative: a deep tree must not overflow this stack. Returns the nodes
// below the root that are files and folders.
std::pair<std::uint64_t, std::uint64_t> check_tree(const ScanNode& root) {
  std::uint64_t files = 0;
  std::uint64_t dirs = 0;
  std::vector<const ScanNode*> pending{&root};
  while (!pending.empty()) {
    const ScanNode* node = pending.back();
    pending.pop_back();
    if (!node->is_dir()) {
      FUZZ_CHECK(node->children().empty());
      continue;
    }
    std::uint64_t size = 0;
    std::uint64_t disk = 0;
    const ScanNode* previous = nullptr;
    for (const ScanNode& child : node->children()) {
      // No name may mean another place, or none.
      const std::string_view name = child.name();
      FUZZ_CHECK(!name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
                 name.find('\0') == std::string_view::npos);
      size = saturating_add(size, child.size());
      disk = saturating_add(disk, child.disk_size());
      if (previous != nullptr) FUZZ_CHECK(!larger_first(child, *previous));
      previous = &child;
      ++(child.is_dir() ? dirs : files);
      pending.push_back(&child);
    }
    FUZZ_CHECK(node->size() == size);
    FUZZ_CHECK(node->disk_size() == disk);
  }
  return {files, dirs};
}

void scan(std::span<const std::byte> volume, std::string_view root) {
  // Small bounds keep each input fast, and are what is checked: a volume
  // claiming more records or runs must be cut off or refused, not read.
  ntfs::ScanOptions options;
  options.root = root;
  options.max_records = 1u << 16;
  options.max_mft_runs = 1u << 10;
  const std::unique_ptr<ntfs::VolumeSource> source = ntfs::memory_volume(volume);
  ScanControl control;
  Fallible<ntfs::VolumeScan> result = ntfs::scan_volume(*source, control, options);
  if (const auto* error = std::get_if<CommandError>(&result)) {
    const std::string_view text = error->text;
    FUZZ_CHECK(text.starts_with(error_code::NOT_NTFS) || text.starts_with(error_code::READ_FAILED) ||
               (!root.empty() && text == error_code::NOT_FOUND));
    return;
  }
  const ntfs::VolumeScan& scan = std::get<ntfs::VolumeScan>(result);
  FUZZ_CHECK(scan.stats.records <= options.max_records);
  FUZZ_CHECK(scan.stats.bad_records <= scan.stats.records);
  FUZZ_CHECK(scan.tree.root().is_dir());
  const auto [files, dirs] = check_tree(scan.tree.root());
  FUZZ_CHECK(scan.files == files);
  FUZZ_CHECK(scan.dirs == dirs + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::byte> volume(reinterpret_cast<const std::byte*>(data), size);
  scan(volume, "");
  scan(volume, "/docs\\A");
  return 0;
}
