#pragma once
// Writing a scan tree as a scan file: the JSON interchange format terminal
// disk-usage tools read and write ([1, 2, {metadata}, root], a folder being
// an array of its info object and its entries, a file its info object).
//
// Streamed from the tree through a ByteSink: the JSON is never built in
// memory, so exporting costs a fixed buffer whatever the tree's size. Runs
// on the caller's thread; the tree must not change meanwhile (hold the
// state's result lock, or own the tree).
#include <cstdint>
#include <string_view>

#include "core/base/command_error.hpp"
#include "core/scan/byte_stream.hpp"
#include "core/scan/scan_tree.hpp"

namespace quillmoor {

struct ScanFileMetadata {
  std::string_view program;    // "progname"
  std::string_view version;    // "progver"
  std::int64_t timestamp = 0;  // Unix seconds
};

// Writes `tree` (its root's name replaced by `root_path`, as the format names
// the top folder by its full path). Names go out byte for byte as the tree
// holds them; only '"', '\\' and control characters are escaped. A file's
// "asize" is its length and "dsize" its disk size; folders carry no sizes
// of their own (readers add up their entries). Every name of a file with
// several names carries the file's own disk size with "dev", "ino", "nlink"
// and "hlnkc", so readers count it once; a folder that could not be read
// carries "read_error". Does not call sink.finish().
MaybeError export_scan_file(const ScanTree& tree, std::string_view root_path, const ScanFileMetadata& metadata,
                            ByteSink& sink);

}  // namespace quillmoor
