#pragma once
// Moving one item to the desktop's wastebasket (the Windows Recycle Bin, the
// freedesktop.org Trash on Linux) and repairing the held scan tree after it.
// Nothing is ever deleted permanently: when the item cannot go to the
// wastebasket, it stays where it is and the call fails.
//
// Threads: `recycle` runs on a blocking worker of the async runtime, never on
// the event-loop thread; several may run at once. The move itself takes no
// lock; only the repair takes the state's result lock, after the move has
// finished, so views and scans wait for the repair and not for the disk.
#include <functional>
#include <optional>
#include <string>

#include "core/base/command_error.hpp"
#include "core/views/path_rules.hpp"

namespace quillmoor {

class AppState;

// The blocking move of `path` itself (a link goes as a link; its target stays)
// to the wastebasket. `path` is native and absolute. Nothing on success, else
// the failure's code. One per platform: recycle_linux.cpp, recycle_win.cpp.
std::optional<CommandError> recycle_path(const std::string& path);

using RecyclePathFn = std::function<std::optional<CommandError>(const std::string&)>;

// The `recycle` command: moves `path`, then removes it from the held tree (if
// any and if the item is in it). Nothing on success, else the move's failure;
// on failure the tree is untouched. A path that is not absolute is refused
// ("INVALID_PATH") before anything moves: it would name whatever the
// program's current folder holds.
MaybeError recycle(AppState& state, const NativePath& path, const RecyclePathFn& move = recycle_path,
                   PathRules rules = NATIVE_PATH_RULES);

}  // namespace quillmoor
