#pragma once
// Showing an item in the desktop's file manager: a folder is opened, a file
// is shown selected in its folder. Never runs or opens the item itself, and
// never passes a path through a shell. Only the held scan's root, an item of
// its tree, or the root of a listed drive (the drives screen's own cards) is
// ever shown.
//
// Threads: runs on a blocking worker of the command runtime (the file
// manager may take seconds to answer); several may run at once. The item is
// looked up under the state's result lock; the shell calls take no lock. The
// system shell keeps no state between calls.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/command_error.hpp"
#include "core/views/path_rules.hpp"
#include "core/views/scanned_item.hpp"

namespace quillmoor {

class AppState;

// The desktop operations revealing needs; the real one per platform
// (reveal_linux.cpp, reveal_win.cpp), fakes in tests.
class RevealShell {
 public:
  virtual ~RevealShell() = default;
  // Nothing when `item` is still there as the kind the scan saw, reached
  // from its root without following a link or reparse point; "CHANGED" or
  // "NOT_FOUND" otherwise.
  virtual std::optional<CommandError> check_item(const ScannedItem& item) = 0;
  virtual void open_folder(const std::string& path) = 0;
  // Opens the item's folder with the item selected; nothing when the item
  // does not exist.
  virtual void show_in_folder(const std::string& path) = 0;
};

RevealShell& system_reveal_shell();

// The roots of the drives the drives screen lists.
using DriveRootsFn = std::function<std::vector<std::string>()>;
std::vector<std::string> listed_drive_roots();

// Shows `path` (native): the held scan's root or an item of its tree (checked
// by the shell just before it is shown), or a listed drive's root. Refused,
// with nothing opened: a path that is not absolute ("INVALID_PATH"), any
// other path ("OUTSIDE_SCAN", or "NOT_SCANNED" without a scan), an item that
// changed or went since the scan (the shell's code).
std::optional<CommandError> reveal(AppState& state, const NativePath& path, RevealShell& shell = system_reveal_shell(),
                                   const DriveRootsFn& drive_roots = listed_drive_roots,
                                   PathRules rules = NATIVE_PATH_RULES);

}  // namespace quillmoor
