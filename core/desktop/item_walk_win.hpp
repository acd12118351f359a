#pragma once
// Reaching an item from a folder on Windows one component at a time, each
// opened without following a reparse point. A folder on the way that is a
// link, junction or volume mount point (a name surrogate, as the scan calls
// it) refuses the walk, and every folder on the way stays open without
// FILE_SHARE_DELETE until the walk's holder goes, so none of them can be
// renamed, moved or replaced while the caller acts on the item by its path.
//
// Threads: no shared state; the handles belong to the caller's WayHold.
// windows.h (through the handles) comes first.
#include "core/desktop/win_handles_win.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/command_error.hpp"
#include "core/desktop/item_kind.hpp"

namespace quillmoor {

struct OpenedComponent {
  std::unique_ptr<win::Handle> handle;  // empty from a fake
  DWORD attributes = 0;
  DWORD reparse_tag = 0;  // meaningful with FILE_ATTRIBUTE_REPARSE_POINT
};

// Opens one component by its extended-length path. `follow`: resolve a
// reparse point (only the walk's starting folder, opened the way the scan
// opened it). `hold`: deny deletion and renaming while it is open. Answers
// ERROR_SUCCESS or the Win32 error.
using ComponentOpener = std::function<DWORD(const std::wstring& path, bool follow, bool hold, OpenedComponent& out)>;

// The system's: CreateFileW with backup semantics (folders open too) and, unless
// following, FILE_FLAG_OPEN_REPARSE_POINT; the kind and tag from the handle.
DWORD open_component(const std::wstring& path, bool follow, bool hold, OpenedComponent& out);

// The folders held open on the way to an item.
using WayHold = std::vector<OpenedComponent>;

// Opens `start` (an absolute path) and each of `names` below it in turn,
// holding every folder, and checks the last one (the item; `start` itself
// for no names) is of `kind`. CHANGED when a folder on the way is a name
// surrogate or no folder, or the item is not of `kind`; NOT_FOUND when
// something on the way is gone. Before anything is opened: INVALID_PATH for
// a name that is no single name, NAME_UNREACHABLE for one a plain path names
// another item or a device by (windows_names.hpp), since the caller hands
// the path to the shell next. `held` keeps the folders open; the item itself
// is not held.
std::optional<CommandError> hold_way(const std::string& start, std::span<const std::string> names, ItemKind kind,
                                     const ComponentOpener& open, WayHold& held);

}  // namespace quillmoor
