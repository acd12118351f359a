#pragma once
// The parallel directory walker: turns one folder into a ScanTree holding
// every file and folder below it, each folder's children sorted largest
// first, while raising the scan's live counters.
#include <string_view>

#include "core/scan/scan_control.hpp"
#include "core/scan/scan_tree.hpp"

namespace quillmoor {

// Never fails: an unreadable folder (the root included) is an empty folder
// node. The root node's name is the last component of `path` (the whole path
// when it has none). Returns once the whole tree is built or, after
// `control.cancelled` is set, once the walk has wound down to a valid
// partial tree. Callable from any thread.
ScanTree walk_directory(std::string_view path, ScanControl& control);

// The last component of a path by the running platform's rules, or the whole
// path when there is none ("/", "C:\\").
std::string_view final_component(std::string_view path);

}  // namespace quillmoor
