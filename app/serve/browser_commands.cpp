#include "app/serve/browser_commands.hpp"
#include "wire/wire_contract.hpp"

#include <utility>

namespace quillmoor {

CommandTable browser_command_table(const CommandTable& table) {
  CommandTable narrowed;
  for (const std::string& name : table.names()) {
    if (name == wire::command::relaunch_as_admin) continue;
    narrowed.add(*table.find(name));
  }
  return narrowed;
}

}  // namespace quillmoor
