#pragma once
// The command table as the browser host serves it. A page in a browser is
// more exposed than the one inside the app's own window (any local program
// can start a browser), so two commands are narrowed:
//   - `recycle` acts only on an item of the current scan, strictly below its
//     root, reached name by name through the scanned tree (so no "..", and
//     no link the scan did not follow, can lead it elsewhere); anything else
//     is refused with INVALID_PATH before anything moves, and NOT_SCANNED
//     when there is no scan;
//   - `relaunch_as_admin` is left out: there is no window to restart, and a
//     password prompt has no place on a server reached through a tunnel.
// Every other command is the table's own.
#include "commands/command_table.hpp"

namespace quillmoor {

CommandTable browser_command_table(const CommandTable& table);

}  // namespace quillmoor
