#pragma once
// The parallel directory walker: turns one folder into a ScanTree holding
// every file and folder below it, each folder's children sorted largest
// (by file size) first, with both of each folder's totals (file size and
// disk size), while raising the scan's live counters.
#include <functional>
#include <string>
#include <string_view>

#include "core/scan/scan_control.hpp"
#include "core/scan/scan_tree.hpp"

namespace quillmoor {

// Settings of one walk; the defaults are what the program uses.
struct WalkOptions {
  // How many folder descriptors the walk may keep open for sub-folders still
  // waiting their turn (the root's included). 0: a share of the process's
  // descriptor limit.
  unsigned descriptor_budget = 0;
  // Called on the worker just before a sub-folder is opened, with its name
  // (lets tests change the file system at that moment).
  std::function<void(std::string_view name)> before_open;
  // Called right after a listing has raised the live counters part-way
  // through a folder, from the worker that raised them, possibly from
  // several at once (lets tests watch the counters move inside one huge
  // folder without timing anything).
  std::function<void()> counters_raised;
};

// Never fails: an unreadable folder (the root included) is an empty folder
// node, counted in `control.unreadable`. The root node's name is the last
// component of `path` (the whole path when it has none), as the file system
// spells it. Returns once the whole tree is built or, after
// `control.cancelled` is set, once the walk has wound down to a valid
// partial tree. Callable from any thread.
ScanTree walk_directory(std::string_view path, ScanControl& control, const WalkOptions& options = {});

// The last component of a path by the running platform's rules, or the whole
// path when there is none ("/", "C:\\").
std::string_view final_component(std::string_view path);

// A scan root as the scan keeps it. On Windows a bare drive ("C:") names
// that drive's current folder, and joining a name to it ("C:Name") would
// name an item there: it becomes the drive's root "C:\". Anything else is
// kept as given.
std::string scan_root(std::string_view path);

}  // namespace quillmoor
