#pragma once
// A whole scan read from an NTFS volume's master file table instead of
// walking its folders: the same tree the walker would build for a folder on
// that volume (names as NTFS stores them, sizes, sizes on disk, hard links
// charged once), from large sequential reads of the MFT.
//
// What the tree holds, the walker's rules applied to the MFT:
//   - the file system's own files ($MFT, $LogFile, ..., all of $Extend) are
//     left out, as a folder listing leaves them out;
//   - reparse points that stand for another name (symbolic links,
//     junctions, mount points: the name-surrogate tags) are left out; other
//     reparse points are ordinary files and folders;
//   - a file's size is its unnamed stream's length; its size on disk is the
//     space all its streams take (alternate data streams included; their
//     count and bytes are also reported apart);
//   - a folder's size and size on disk are its entries' totals only, as the
//     walk has them: a folder's own alternate data streams are not in them
//     and are reported apart (ScanStats) only;
//   - a file with several names has its size under every name and its space
//     on disk under one (the first in path order), as the walk does;
// Records that cannot be trusted are skipped and counted, never followed: a
// failed fixup, a header that cannot be right, a name whose parent is stale
// (its sequence number moved on), not a folder, or never reached from the
// root (cycles included). A folder has one place in the tree only.
//
// Threads: runs on the caller's thread, which may start helper threads for
// the read and joins them before it returns. `control`'s counters rise with
// the records read; the read stops soon after `control` is cancelled.
#include <cstdint>
#include <string_view>

#include "core/base/command_error.hpp"
#include "core/scan/ntfs/volume_source.hpp"
#include "core/scan/scan_control.hpp"
#include "core/scan/scan_tree.hpp"

namespace quillmoor::ntfs {

struct ScanOptions {
  // The folder to build the tree for, as a path inside the volume ("" or "/"
  // or "\\": the volume's root). Both separators are accepted. Each
  // component matches a name exactly, or else (NTFS names being
  // case-insensitive) under the volume's upper-case table.
  std::string_view root;
  // Bounds for a damaged or hostile volume: the most MFT records read, and
  // the most data runs the MFT may have.
  std::uint64_t max_records = std::uint64_t{1} << 32;
  std::size_t max_mft_runs = 1u << 20;
};

// What the read found beyond the tree.
struct ScanStats {
  std::uint64_t records = 0;           // MFT records read
  std::uint64_t bad_records = 0;       // failed fixups or impossible headers
  std::uint64_t unlinked_names = 0;    // names not placed: stale, not-a-folder or unreachable parents
  std::uint64_t bad_attributes = 0;    // malformed attributes passed over
  std::uint64_t streams = 0;           // alternate data streams in the tree, its folders' own too
  std::uint64_t stream_bytes = 0;      // their length
  std::uint64_t stream_disk_bytes = 0; // their space on disk (in a file's size on disk; a folder's nowhere else)
};

struct VolumeScan {
  ScanTree tree;  // the root node's name: the last component of `root`, or "" for the volume's root
  std::uint64_t files = 0;
  std::uint64_t dirs = 0;  // the root included
  ScanStats stats;
};

// Reads the volume. Fails with "NOT_NTFS: <why>" when the source is not an
// NTFS volume (or its boot sector or MFT's own record cannot be trusted),
// "NOT_FOUND" when `options.root` is not a folder on it, "READ_FAILED: <why>"
// when the source stops answering, "CANCELLED" once `control` is
// cancelled, "OUT_OF_MEMORY" when the tree does not fit. Nothing is thrown.
Fallible<VolumeScan> scan_volume(VolumeSource& source, ScanControl& control, const ScanOptions& options = {});

}  // namespace quillmoor::ntfs
