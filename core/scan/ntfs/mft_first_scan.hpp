#pragma once
// A scan root's tree read the fastest way that works: from its volume's
// master file table when the volume qualifies (volume_choice.hpp) and opens
// (on Windows: an elevated process), else by the folder walk. A read that
// fails for any reason (not NTFS after all, access refused, the volume
// stops answering, a damaged MFT, not enough memory) gives way to the walk,
// which starts its counters afresh; the caller only learns which method
// made the tree. A read cancelled part-way ends there: no walk follows.
//
// Threads: runs on the scan thread; the MFT read and the walk start and
// join their own helpers. `control`'s counters are raised by whichever
// method runs and read meanwhile by the progress thread; they are reset
// (each a relaxed store) only between the two methods.
#include <functional>
#include <memory>
#include <optional>

#include "core/base/command_error.hpp"
#include "core/base/native_text.hpp"
#include "core/scan/ntfs/ntfs_scan.hpp"
#include "core/scan/ntfs/volume_choice.hpp"
#include "core/scan/ntfs/volume_source.hpp"
#include "core/scan/scan_control.hpp"
#include "core/scan/scan_events.hpp"
#include "core/scan/scan_tree.hpp"

namespace quillmoor::ntfs {

// The system calls the MFT read needs, and the read itself, replaceable in
// tests.
struct VolumeAccess {
  std::function<std::optional<VolumeChoice>(const NativePath& scan_root)> choose = choose_volume;
  std::function<Fallible<std::unique_ptr<VolumeSource>>(const NativePath& volume)> open = open_volume_source;
  std::function<Fallible<VolumeScan>(VolumeSource&, ScanControl&, const ScanOptions&)> read = scan_volume;
};

struct MethodTree {
  ScanTree tree;  // named as each method names its root; the caller renames it
  ScanMethod method = ScanMethod::walk;
};

// `scan_root` as the walk takes it (walker.hpp's scan_root). After an MFT
// read `control`'s files and dirs are the tree's (the root included, as the
// walk counts it) and its bytes the tree's size. May throw std::bad_alloc
// from the walk, as walk_directory does.
MethodTree scan_mft_first(const NativePath& scan_root, ScanControl& control, const VolumeAccess& access = {});

}  // namespace quillmoor::ntfs
