/*
 * Builds the browser host's command table by copying the given one entry by entry, dropping one
 * command and replacing the action of another. The source table is left unchanged, and the desktop
 * answer is fixed at that moment.
 */
#include "app/serve/browser_commands.hpp"
#include "wire/wire_contract.hpp"

#include <utility>

namespace quillmoor {

CommandTable browser_command_table(const CommandTable& table, const DesktopCheck& has_desktop) {
  const bool desktop = has_desktop();
  CommandTable narrowed;
  for (const std::string& name : table.names()) {
    if (name == wire::command::relaunch_as_admin) continue;
    CommandSpec spec = *table.find(name);
    if (name == wire::command::reveal && !desktop) {
      spec.run = [](const CommandContext&, const Json&) -> CommandOutcome {
        return CommandError{wire::error_code::NO_DESKTOP};
      };
    }
    narrowed.add(std::move(spec));
  }
  return narrowed;
}

}  // namespace quillmoor
