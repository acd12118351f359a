#pragma once
// The command table as the browser host serves it: `relaunch_as_admin` is
// left out (there is no window to restart, and a password prompt has no place
// on a server reached through a tunnel). `reveal` answers NO_DESKTOP without
// starting anything when the server machine has no desktop session: a file
// manager there would have no screen, and the user is looking at another
// machine anyway. Every other command is the table's own; `recycle` and
// `reveal` already act only on items of the current scan whichever host
// serves them.
#include <functional>

#include "commands/command_table.hpp"

namespace quillmoor {

// Whether the server machine has a desktop to show a file manager on; asked
// once, when the table is made.
using DesktopCheck = std::function<bool()>;

CommandTable browser_command_table(const CommandTable& table, const DesktopCheck& has_desktop);

}  // namespace quillmoor
