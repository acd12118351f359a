#include "core/scan/ntfs/mft_first_scan.hpp"

#include <utility>
#include <variant>

#include "core/scan/walker.hpp"

namespace quillmoor::ntfs {
namespace {

// The walk after a failed read starts from nothing, as if the read had
// never run: the page's counters drop back and rise again.
void reset_counters(ScanControl& control) {
  control.files.store(0, std::memory_order_relaxed);
  control.dirs.store(0, std::memory_order_relaxed);
  control.bytes.store(0, std::memory_order_relaxed);
  control.unreadable.store(0, std::memory_order_relaxed);
  control.disk_estimated.store(0, std::memory_order_relaxed);
  control.placeholders.store(0, std::memory_order_relaxed);
}

// The MFT read's tree, or nothing when the walk must make it. A read
// cancelled part-way gives an empty tree: the scan ends there.
std::optional<MethodTree> read_volume(const VolumeChoice& choice, ScanControl& control, const VolumeAccess& access) {
  auto opened = access.open(choice.volume);
  if (std::holds_alternative<CommandError>(opened)) return std::nullopt;
  VolumeSource& source = *std::get<std::unique_ptr<VolumeSource>>(opened);

  ScanOptions options;
  options.root = choice.root;
  auto read = access.read(source, control, options);
  if (control.is_cancelled()) return MethodTree{ScanTree(), ScanMethod::ntfs};
  if (std::holds_alternative<CommandError>(read)) return std::nullopt;

  VolumeScan& scan = std::get<VolumeScan>(read);
  // The counters leave as the tree's own totals, where the read raised
  // them by records read.
  control.files.store(scan.files, std::memory_order_relaxed);
  control.dirs.store(scan.dirs, std::memory_order_relaxed);
  control.bytes.store(scan.tree.root().size(), std::memory_order_relaxed);
  control.unreadable.store(0, std::memory_order_relaxed);
  control.disk_estimated.store(0, std::memory_order_relaxed);
  control.placeholders.store(0, std::memory_order_relaxed);
  return MethodTree{std::move(scan.tree), ScanMethod::ntfs};
}

}  // namespace

MethodTree scan_mft_first(const NativePath& scan_root, ScanControl& control, const VolumeAccess& access) {
  // Where the read does not apply the walk runs exactly as it always has.
  if (const std::optional<VolumeChoice> choice = access.choose(scan_root)) {
    if (std::optional<MethodTree> read = read_volume(*choice, control, access)) return std::move(*read);
    reset_counters(control);
  }
  return MethodTree{walk_directory(scan_root.bytes(), control), ScanMethod::walk};
}

}  // namespace quillmoor::ntfs
