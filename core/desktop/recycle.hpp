#pragma once
// Moving one item of the held scan to the desktop's wastebasket (the Windows
// Recycle Bin, the freedesktop.org Trash on Linux) and repairing the held
// scan tree after it. Nothing is ever deleted permanently: when the item
// cannot go to the wastebasket, it stays where it is and the call fails.
//
// Only an item the scan holds is moved, reached from the scan's root one
// name at a time without following a link or reparse point, and only while
// it is still the kind of thing the scan saw: a folder on the way swapped
// for a link since the scan can never send an item outside the scanned
// folder to the wastebasket.
//
// Threads: `recycle` runs on a blocking worker of the async runtime, never on
// the event-loop thread; several may run at once. The item is looked up under
// the state's result lock, the move takes no lock, and the repair takes the
// lock again after the move has finished, so views and scans wait for the
// lookup and the repair and not for the disk.
#include <functional>
#include <optional>
#include <string>

#include "core/base/command_error.hpp"
#include "core/views/path_rules.hpp"
#include "core/views/scanned_item.hpp"

namespace quillmoor {

class AppState;

// The blocking move of `path` itself (a link goes as a link; its target stays)
// to the wastebasket. `path` is native and absolute; a folder on its way that
// is a link or reparse point refuses the move ("CHANGED"), and so does a ".."
// in it ("INVALID_PATH"). Nothing on success, else the failure's code. One
// per platform: recycle_linux.cpp, recycle_win.cpp.
std::optional<CommandError> recycle_path(const std::string& path);

// The blocking move of a scanned item, reached from its scan's root without
// following links; "CHANGED" when it is not the kind of thing the scan saw or
// a folder on its way is a link now, "NOT_FOUND" when it is gone.
std::optional<CommandError> recycle_scanned_item(const ScannedItem& item);

using RecycleItemFn = std::function<std::optional<CommandError>(const ScannedItem&)>;

// The `recycle` command: moves the item of the held scan at `path`, then
// removes it from the held tree. Nothing on success, else the failure; on
// failure the tree is untouched. Refused before anything moves: a path that
// is not absolute ("INVALID_PATH"), no held scan ("NOT_SCANNED"), a path that
// is not an item strictly below the scan's root ("OUTSIDE_SCAN").
MaybeError recycle(AppState& state, const NativePath& path, const RecycleItemFn& move = recycle_scanned_item,
                   PathRules rules = NATIVE_PATH_RULES);

}  // namespace quillmoor
