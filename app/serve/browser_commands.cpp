#include "app/serve/browser_commands.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "commands/argument_decoding.hpp"
#include "core/base/error_codes.hpp"
#include "core/base/native_text.hpp"
#include "core/scan/app_state.hpp"
#include "core/views/path_rules.hpp"

namespace quillmoor {

namespace {

// Nothing when `path` names an item strictly inside the current scan's tree.
std::optional<CommandError> outside_current_scan(AppState& state, const Json& args) {
  auto text = decode_string(args, "path", "recycle");
  if (auto* error = std::get_if<CommandError>(&text)) return *error;
  std::optional<NativePath> path = from_wire(std::get<std::string>(text));
  if (!path) return CommandError{error_code::INVALID_PATH};
  return state.with_last_result([&](std::optional<ScanResult>& result) -> std::optional<CommandError> {
    if (!result) return CommandError{error_code::NOT_SCANNED};
    auto names = relative_names(result->root_path.bytes(), path->bytes());
    if (!names || names->empty()) return CommandError{error_code::INVALID_PATH};
    if (std::find(names->begin(), names->end(), "..") != names->end()) return CommandError{error_code::INVALID_PATH};
    if (!locate_folder(*result, *path)) return CommandError{error_code::INVALID_PATH};
    return std::nullopt;
  });
}

}  // namespace

CommandTable browser_command_table(const CommandTable& table) {
  CommandTable narrowed;
  for (const std::string& name : table.names()) {
    if (name == "relaunch_as_admin") continue;
    CommandSpec spec = *table.find(name);
    if (name == "recycle") {
      spec.run = [inner = std::move(spec.run)](const CommandContext& context, const Json& args) -> CommandOutcome {
        if (context.state == nullptr) return CommandError{error_code::NOT_SCANNED};
        if (auto refused = outside_current_scan(*context.state, args)) return *refused;
        return inner(context, args);
      };
    }
    narrowed.add(std::move(spec));
  }
  return narrowed;
}

}  // namespace quillmoor
