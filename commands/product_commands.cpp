// The product's command table: every command the page may call, with the
// thread it runs on. Bodies live with their subsystems; this file only
// decodes arguments and wires them in.
#include <variant>

#include "commands/argument_decoding.hpp"
#include "commands/command_table.hpp"
#include "core/scan/app_state.hpp"
#include "core/scan/scan_runs.hpp"

namespace quillmoor {

CommandTable make_command_table() {
  CommandTable table;

  table.add({"start_scan", CommandThread::event_loop, [](const CommandContext& ctx, const Json& args) -> CommandOutcome {
               auto path = decode_string(args, "path", "start_scan");
               if (auto* err = std::get_if<CommandError>(&path)) return *err;
               start_scan(ctx.state, ctx.app, std::move(std::get<std::string>(path)));
               return Json(nullptr);
             }});

  table.add({"cancel_scan", CommandThread::event_loop, [](const CommandContext& ctx, const Json&) -> CommandOutcome {
               cancel_scan(*ctx.state);
               return Json(nullptr);
             }});

  return table;
}

}  // namespace quillmoor
