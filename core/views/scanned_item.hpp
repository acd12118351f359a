#pragma once
// An item of the held scan, as the actions on items (the Trash, reveal) are
// allowed to reach it: from the scan's root, name by name through the scanned
// tree. A path the tree does not hold names nothing these actions may touch,
// so a request can never leave the folder the user scanned, whatever its text
// or whatever the disk holds now.
//
// Threads: called from any thread; the lookup holds the state's result lock
// only while it walks the tree, and the item it answers is a copy, so the
// tree may be replaced while the caller acts on it.
#include <string>
#include <vector>

#include "core/base/command_error.hpp"
#include "core/base/native_text.hpp"
#include "core/views/path_rules.hpp"

namespace quillmoor {

class AppState;

struct ScannedItem {
  NativePath root;                 // the scan's root path as stored
  std::vector<std::string> names;  // from the root down to the item; empty for the root itself
  bool is_folder = false;          // what the scan saw

  // The root path joined with the names.
  NativePath path(PathRules rules = NATIVE_PATH_RULES) const;
};

enum class RootUse : bool { refused, allowed };

// The item `path` names in the held result. NOT_SCANNED without a result;
// IMPORTED_SCAN when the result was read from a scan file;
// OUTSIDE_SCAN for a path outside the root, one through "..", one the tree
// does not hold, and the root itself unless `root` allows it.
Fallible<ScannedItem> find_scanned_item(AppState& state, const NativePath& path, RootUse root,
                                        PathRules rules = NATIVE_PATH_RULES);

}  // namespace quillmoor
