#pragma once
// Reading a scan file (the JSON interchange format of terminal disk-usage
// tools, scan_file_export.hpp) into a scan tree shaped like the walker's:
// children arrays in the tree's arena, largest first, a folder's sizes the
// sums of its entries' (its own recorded sizes are ignored, so totals match
// a scan of ours). A hard-linked file (same device and inode under several
// names) counts its disk size once, for its first name in path order, as a
// scan does; the tree keeps every name's link record. Entries marked
// excluded are left out; folders marked read_error count as unreadable.
//
// Streamed with a SAX parser that does not recurse: memory is the tree plus
// fixed buffers, whatever the nesting, and a file of garbage fails at its
// first bad byte. Runs on the caller's thread, raising `control`'s counters
// as it goes and stopping soon after `control` is cancelled.
#include <cstddef>
#include <cstdint>

#include "core/base/command_error.hpp"
#include "core/base/native_text.hpp"
#include "core/scan/byte_stream.hpp"
#include "core/scan/scan_control.hpp"
#include "core/scan/scan_tree.hpp"

namespace quillmoor {

// Folders nested deeper than this are refused: the views and the page's
// breadcrumbs are built for trees no deeper than a real walk makes.
inline constexpr std::size_t SCAN_FILE_MAX_DEPTH = 4096;
// The longest name accepted, in bytes (no file system allows a component
// near this long).
inline constexpr std::size_t SCAN_FILE_MAX_NAME = 64 * 1024;
// The most bytes read without a complete JSON token: bounds what the
// parser holds for one string or number.
inline constexpr std::size_t SCAN_FILE_MAX_TOKEN = 1024 * 1024;

struct ImportedScan {
  NativePath root_path;  // the file's top name, native; also the root node's name
  ScanTree tree;
  std::uint64_t files = 0;
  std::uint64_t dirs = 0;  // folders read, the root included; unreadable ones not
  std::uint64_t unreadable = 0;
};

// Reads a whole scan file from `source` (already decompressed). A bad file
// is "BAD_SCAN_FILE: <what was wrong> at byte <offset>" (the offset counted
// in the decompressed JSON); a cancelled read is "CANCELLED".
Fallible<ImportedScan> import_scan_file(ByteSource& source, ScanControl& control);

// Opens `path`, decompresses it when its first bytes say so (gzip, zstd)
// and reads it. A file that cannot be opened is "NOT_FOUND" or
// "ACCESS_DENIED".
Fallible<ImportedScan> import_scan_file(const NativePath& path, ScanControl& control);

}  // namespace quillmoor
