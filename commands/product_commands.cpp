// The product's command table: every command the page may call, with the
// thread it runs on. Bodies live with their subsystems; this file only
// decodes arguments and wires them in.
#include <variant>

#include "commands/argument_decoding.hpp"
#include "commands/command_table.hpp"
#include "core/scan/app_state.hpp"
#include "core/scan/scan_runs.hpp"
#include "core/views/drive_list.hpp"
#include "core/views/initial_path.hpp"
#include "core/views/recycle.hpp"
#include "core/views/relaunch.hpp"
#include "core/views/reveal.hpp"
#include "core/views/view_builder.hpp"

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

  table.add({"list_drives", CommandThread::event_loop, [](const CommandContext&, const Json&) -> CommandOutcome {
               return drives_to_json(list_drives());
             }});

  table.add({"get_view", CommandThread::event_loop, [](const CommandContext& ctx, const Json& args) -> CommandOutcome {
               auto path = decode_string(args, "path", "get_view");
               if (auto* err = std::get_if<CommandError>(&path)) return *err;
               auto depth = decode_u32(args, "depth", "get_view");
               if (auto* err = std::get_if<CommandError>(&depth)) return *err;
               return get_view(*ctx.state, std::get<std::string>(path), std::get<std::uint32_t>(depth));
             }});

  // The move to the Trash can take seconds on a slow disk: it runs on a
  // blocking worker of the async runtime and answers when it ends.
  table.add({"recycle", CommandThread::async_runtime, [](const CommandContext& ctx, const Json& args) -> CommandOutcome {
               auto path = decode_string(args, "path", "recycle");
               if (auto* err = std::get_if<CommandError>(&path)) return *err;
               return recycle(*ctx.state, std::get<std::string>(path));
             }});

  table.add({"reveal", CommandThread::event_loop, [](const CommandContext&, const Json& args) -> CommandOutcome {
               auto path = decode_string(args, "path", "reveal");
               if (auto* err = std::get_if<CommandError>(&path)) return *err;
               reveal(std::get<std::string>(path));
               return Json(nullptr);
             }});

  table.add({"relaunch_as_admin", CommandThread::event_loop,
             [](const CommandContext& ctx, const Json& args) -> CommandOutcome {
               auto path = decode_string(args, "path", "relaunch_as_admin");
               if (auto* err = std::get_if<CommandError>(&path)) return *err;
               return relaunch_as_admin(std::get<std::string>(path), *ctx.app);
             }});

  table.add({"initial_path", CommandThread::event_loop, [](const CommandContext& ctx, const Json&) -> CommandOutcome {
               return initial_path(ctx.arguments);
             }});

  return table;
}

}  // namespace quillmoor
