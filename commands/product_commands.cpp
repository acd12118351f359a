// The product's command table: every command the page may call, with the
// thread it runs on. Bodies live with their subsystems; this file only
// decodes arguments, wires them in and writes their answers as the page's
// JSON (wire_protocol.hpp).
//
// Paths arrive in wire form and are turned into native paths here, once
// (core/base/native_text.hpp); the bodies never see page text.
#include <exception>
#include <variant>

#include "commands/argument_decoding.hpp"
#include "core/base/error_codes.hpp"
#include "commands/command_table.hpp"
#include "commands/page_scan_events.hpp"
#include "commands/wire_protocol.hpp"
#include "core/scan/app_state.hpp"
#include "core/base/native_text.hpp"
#include "core/scan/scan_file_runs.hpp"
#include "core/scan/scan_runs.hpp"
#include "core/desktop/drive_list.hpp"
#include "core/desktop/initial_path.hpp"
#include "core/desktop/initial_scan_file.hpp"
#include "core/views/path_rules.hpp"
#include "core/desktop/recycle.hpp"
#include "core/desktop/relaunch.hpp"
#include "core/desktop/reveal.hpp"
#include "core/views/view_builder.hpp"

namespace quillmoor {
namespace {

namespace command = wire::command;

// get_view's optional page of folded items: both keys absent gives the
// ordinary view; `offset` alone is ignored.
Decoded<std::optional<FoldedPage>> decode_folded_page(const Json& args) {
  auto offset = decode_optional_u32(args, "offset", command::get_view);
  if (auto* err = std::get_if<CommandError>(&offset)) return std::move(*err);
  auto limit = decode_optional_u32(args, "limit", command::get_view);
  if (auto* err = std::get_if<CommandError>(&limit)) return std::move(*err);
  const auto& l = std::get<std::optional<std::uint32_t>>(limit);
  if (!l) return std::optional<FoldedPage>();
  return std::optional<FoldedPage>(FoldedPage{std::get<std::optional<std::uint32_t>>(offset).value_or(0), *l});
}

// get_view's optional measure: file size unless the page asks for the
// space on disk.
Decoded<Measure> decode_measure(const Json& args) {
  auto measure = decode_optional_choice(args, "measure", command::get_view, {wire::measure::size, wire::measure::disk});
  if (auto* err = std::get_if<CommandError>(&measure)) return std::move(*err);
  return std::get<std::optional<std::string>>(measure).value_or(wire::measure::size) == wire::measure::disk
             ? Measure::disk
             : Measure::size;
}

// An imported result's paths name items on the machine that wrote the scan
// file: a local item that happens to share a path must never be moved or
// shown in its place.
MaybeError refuse_if_imported(AppState& state) {
  const bool imported = state.with_last_result([](std::optional<ScanResult>& r) { return r && r->imported; });
  if (imported) return CommandError{error_code::IMPORTED_SCAN};
  return std::nullopt;
}

// The view `args` ask for (get_view's arguments), as the page's JSON.
CommandOutcome answer_view(AppState& state, const Json& args, std::string_view command) {
  auto text = decode_string(args, "path", command);
  if (auto* err = std::get_if<CommandError>(&text)) return *err;
  auto depth = decode_u32(args, "depth", command);
  if (auto* err = std::get_if<CommandError>(&depth)) return *err;
  auto page = decode_folded_page(args);
  if (auto* err = std::get_if<CommandError>(&page)) return *err;
  auto measure = decode_measure(args);
  if (auto* err = std::get_if<CommandError>(&measure)) return *err;
  // A text no item of the tree is spelled by finds no item.
  std::optional<NativePath> path = from_wire(std::get<std::string>(text));
  if (!path) return CommandError{error_code::NO_NODE};
  auto view = get_view(state, with_root(std::move(*path)), std::get<std::uint32_t>(depth),
                       std::get<std::optional<FoldedPage>>(page), NATIVE_PATH_RULES, std::get<Measure>(measure));
  if (auto* err = std::get_if<CommandError>(&view)) return std::move(*err);
  return to_json(std::get<ViewNode>(view));
}

// An item's bytes in `measure` as the held tree counts them; nothing when
// the tree does not hold it (the move then answers why).
std::optional<std::uint64_t> held_size(AppState& state, const NativePath& path, Measure measure) {
  auto node = get_view(state, path, 0, std::nullopt, NATIVE_PATH_RULES, measure);
  if (auto* view = std::get_if<ViewNode>(&node)) return view->size;
  return std::nullopt;
}

// The bytes a move freed in each measure; a key is left out when the tree
// did not hold the item.
Json freed_json(std::optional<std::uint64_t> size, std::optional<std::uint64_t> disk) {
  Json freed = Json::object();
  if (size) freed[wire::key::freed::size] = *size;
  if (disk) freed[wire::key::freed::disk] = *disk;
  return freed;
}

// What a finished move tells the page, so that it need not ask again: the
// bytes freed in both measures (read before the move; a key is left out when
// the tree did not hold the item), the drives with their space now, and,
// when `args` carry a `view` request, the view the page shows afterwards
// (null when it cannot be read; the page then asks for it itself).
Json recycle_answer(AppState& state, const Json& args, std::optional<std::uint64_t> size,
                    std::optional<std::uint64_t> disk) {
  Json answer = Json::object();
  answer[wire::key::recycled::freed] = freed_json(size, disk);
  answer[wire::key::recycled::drives] = to_json(list_drives());
  // The request's `view` argument and the answer's key share their name.
  const auto request = args.find(wire::key::recycled::view);
  if (request != args.end()) {
    auto view = answer_view(state, *request, command::recycle);
    answer[wire::key::recycled::view] = view.ok() ? view.value() : Json(nullptr);
  }
  return answer;
}

// The answer of a move whose reads afterwards failed: the freed bytes alone
// (known before the move), and a null view when one was asked for, so the
// page reads it itself; the drives are left out and the page keeps its own.
Json moved_answer(const Json& args, std::optional<std::uint64_t> size, std::optional<std::uint64_t> disk) {
  Json answer = Json::object();
  answer[wire::key::recycled::freed] = freed_json(size, disk);
  if (args.contains(wire::key::recycled::view)) answer[wire::key::recycled::view] = nullptr;
  return answer;
}

}  // namespace

CommandTable make_command_table() {
  CommandTable table;

  table.add({command::start_scan, CommandThread::event_loop,
             [](const CommandContext& ctx, const Json& args) -> CommandOutcome {
               auto path = decode_path(args, command::start_scan);
               if (auto* err = std::get_if<CommandError>(&path)) return *err;
               // The page numbers its scans so it can tell a superseded
               // scan's events from the current one's, even for one folder.
               auto scan = decode_optional_u32(args, "scan", command::start_scan);
               if (auto* err = std::get_if<CommandError>(&scan)) return *err;
               start_scan(ctx.state, std::make_shared<PageScanEvents>(ctx.app), std::move(std::get<NativePath>(path)),
                          std::get<std::optional<std::uint32_t>>(scan).value_or(0));
               return Json(nullptr);
             }});

  table.add(
      {command::cancel_scan, CommandThread::event_loop, [](const CommandContext& ctx, const Json&) -> CommandOutcome {
         cancel_scan(*ctx.state);
         return Json(nullptr);
       }});

  // Listing asks every drive for its space: a sleeping USB disk answers
  // after it has spun up, seconds later. A blocking worker waits for it.
  table.add({command::list_drives, CommandThread::async_runtime,
             [](const CommandContext&, const Json&) -> CommandOutcome { return to_json(list_drives()); }});

  table.add(
      {command::get_view, CommandThread::event_loop, [](const CommandContext& ctx, const Json& args) -> CommandOutcome {
         return answer_view(*ctx.state, args, command::get_view);
       }});

  // The move to the Trash can take seconds on a slow disk: it runs on a
  // blocking worker of the async runtime and answers when it ends. Its
  // answer carries what the page would otherwise ask for next (freed bytes,
  // drive space, the view shown), so a deletion is one round trip. The
  // reads take the result lock as get_view does; only the move runs without.
  table.add(
      {command::recycle, CommandThread::async_runtime, [](const CommandContext& ctx, const Json& args) -> CommandOutcome {
         auto path = decode_path(args, command::recycle);
         if (auto* err = std::get_if<CommandError>(&path)) return *err;
         if (auto refused = refuse_if_imported(*ctx.state)) return std::move(*refused);
         const auto& item = std::get<NativePath>(path);
         const auto size = held_size(*ctx.state, item, Measure::size);
         const auto disk = held_size(*ctx.state, item, Measure::disk);
         if (auto failure = recycle(*ctx.state, item)) return std::move(*failure);
         // The item has moved: whatever the reads after it meet (memory
         // running out on a huge view), the page must hear that it moved,
         // or it would put the row back and offer to try again.
         try {
           return recycle_answer(*ctx.state, args, size, disk);
         } catch (const std::exception&) {
           return moved_answer(args, size, disk);
         }
       }});

  // Asking the file manager is a D-Bus call that may wait seconds for one to
  // start: off the event loop too, so the window stays responsive.
  table.add({command::reveal, CommandThread::async_runtime,
             [](const CommandContext& ctx, const Json& args) -> CommandOutcome {
               auto path = decode_path(args, command::reveal);
               if (auto* err = std::get_if<CommandError>(&path)) return *err;
               if (auto refused = refuse_if_imported(*ctx.state)) return std::move(*refused);
               if (auto failure = reveal(*ctx.state, std::get<NativePath>(path))) return std::move(*failure);
               return Json(nullptr);
             }});

  // The elevation prompt and then the elevated copy's start (up to a
  // minute and a half) are waited for on a blocking worker, so the window
  // keeps painting and answering meanwhile.
  table.add({command::relaunch_as_admin, CommandThread::async_runtime,
             [](const CommandContext& ctx, const Json& args) -> CommandOutcome {
               auto path = decode_path(args, command::relaunch_as_admin);
               if (auto* err = std::get_if<CommandError>(&path)) return *err;
               if (auto failure = relaunch_as_admin(std::get<NativePath>(path))) return std::move(*failure);
               // The elevated copy's window is up: this one ends once the
               // answer has gone out.
               ctx.app->request_exit(0);
               return Json(nullptr);
             }});

  table.add(
      {command::initial_path, CommandThread::event_loop,
       [](const CommandContext& ctx, const Json&) -> CommandOutcome { return to_json(initial_path(ctx.arguments)); }});

  // Reading a scan file is a scan's work (it supersedes the running one and
  // reports the same progress), done on a blocking worker; the answer is
  // the summary a scan would send, marked imported.
  table.add({command::open_scan_file, CommandThread::async_runtime,
             [](const CommandContext& ctx, const Json& args) -> CommandOutcome {
               auto path = decode_path(args, command::open_scan_file);
               if (auto* err = std::get_if<CommandError>(&path)) return *err;
               auto scan = decode_optional_u32(args, "scan", command::open_scan_file);
               if (auto* err = std::get_if<CommandError>(&scan)) return *err;
               auto done = run_scan_file_import(std::get<NativePath>(path), ctx.state,
                                                std::make_shared<PageScanEvents>(ctx.app),
                                                std::get<std::optional<std::uint32_t>>(scan).value_or(0));
               if (auto* err = std::get_if<CommandError>(&done)) return std::move(*err);
               return to_imported_json(std::get<ScanDone>(done));
             }});

  table.add({command::initial_scan_file, CommandThread::event_loop,
             [](const CommandContext& ctx, const Json&) -> CommandOutcome {
               return to_json(initial_scan_file(ctx.arguments));
             }});

  return table;
}

}  // namespace quillmoor
