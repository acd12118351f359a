#pragma once
// The command table as the browser host serves it: `relaunch_as_admin` is
// left out (there is no window to restart, and a password prompt has no place
// on a server reached through a tunnel). Every other command is the table's
// own; `recycle` and `reveal` already act only on items of the current scan
// whichever host serves them.
#include "commands/command_table.hpp"

namespace quillmoor {

CommandTable browser_command_table(const CommandTable& table);

}  // namespace quillmoor
