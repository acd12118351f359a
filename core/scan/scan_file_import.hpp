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
#include <memory>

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

// How much of a scan file an import reads before it refuses the file, so
// a small compressed file cannot take all memory or hours. The entries
// bound the memory: each costs about 45 bytes held as a tree, and all names
// together may take SCAN_FILE_NAME_BYTES_PER_ENTRY bytes for each entry
// allowed (real names average well under 30), so an import holds at most
// about 110 bytes times `max_entries`. The defaults fit a large real scan:
// 100 million entries, about 4.5 GB held with names of a usual length
// (11 GB at the very most), what a scan of that many items costs anyway;
// 64 GiB of JSON is more than 100 million entries with long names take,
// and bounds the time a file can keep the reader busy.
struct ImportBudget {
  std::uint64_t max_entries = 100'000'000;  // files and folders, excluded ones included
  std::uint64_t max_decompressed_bytes = std::uint64_t{64} << 30;
};
inline constexpr std::uint64_t SCAN_FILE_NAME_BYTES_PER_ENTRY = 64;

// Reads a whole scan file from `source` (already decompressed), a UTF-8
// byte-order mark at its start passed over. A bad file is "BAD_SCAN_FILE:
// <what was wrong> at byte <offset>" (the offset counted in the
// decompressed JSON); so is a file beyond `budget`, saying which limit, and
// one that needs more memory than there is. A cancelled read is
// "CANCELLED". Nothing is thrown.
Fallible<ImportedScan> import_scan_file(ByteSource& source, ScanControl& control, const ImportBudget& budget = {});

// Reads a scan file from `raw` as it is stored: decompressed first when its
// first bytes say so (gzip, zstd). A fault in the compressed data is
// "BAD_SCAN_FILE: <what> at compressed byte <offset>".
Fallible<ImportedScan> import_raw_scan_file(std::unique_ptr<ByteSource> raw, ScanControl& control,
                                            const ImportBudget& budget = {});

// Opens the regular file at `path` and reads it as import_raw_scan_file
// does. A file that cannot be opened is "NOT_FOUND" or "ACCESS_DENIED";
// a folder, pipe or device is "NOT_A_FILE" (open_file_source).
Fallible<ImportedScan> import_scan_file(const NativePath& path, ScanControl& control, const ImportBudget& budget = {});

}  // namespace quillmoor
