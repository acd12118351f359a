/*
 * Keeps the commands by name and runs a call on the calling thread or on a worker, as its entry
 * says. Dispatch answers an unknown name at once, runs an event-loop command before returning, and
 * hands an async one to the runtime. Results and errors alike go back through the reply callback,
 * which may therefore run on a worker thread.
 */
#include "commands/command_table.hpp"

#include <algorithm>

#include "commands/async_runtime.hpp"

namespace quillmoor {

// Names stay unique: adding one again replaces the earlier entry in its old position.
void CommandTable::add(CommandSpec spec) {
  auto it = std::find_if(specs_.begin(), specs_.end(), [&](const CommandSpec& s) { return s.name == spec.name; });
  if (it != specs_.end()) {
    *it = std::move(spec);
  } else {
    specs_.push_back(std::move(spec));
  }
}

// The pointer leads into the vector, so a later add can leave it dangling; use it before the table
// changes.
const CommandSpec* CommandTable::find(std::string_view name) const {
  auto it = std::find_if(specs_.begin(), specs_.end(), [&](const CommandSpec& s) { return s.name == name; });
  return it == specs_.end() ? nullptr : &*it;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& s : specs_) out.push_back(s.name);
  return out;
}

namespace {

// Bodies return errors as values; this only keeps a stray exception (an
// allocation failure, say) from crossing into the host.
CommandOutcome run_guarded(const CommandSpec& spec, const CommandContext& context, const Json& args) {
  try {
    return spec.run(context, args);
  } catch (const std::exception& e) {
    return CommandError{"command " + spec.name + " failed: " + e.what()};
  } catch (...) {
    return CommandError{"command " + spec.name + " failed: unknown error"};
  }
}

}  // namespace

std::string unknown_command_text(std::string_view name) { return "command " + std::string(name) + " not found"; }

CommandDispatcher::CommandDispatcher(CommandTable table, CommandContext context, std::shared_ptr<AsyncRuntime> runtime)
    : table_(std::move(table)), context_(std::move(context)), runtime_(std::move(runtime)) {}

void CommandDispatcher::dispatch(std::string_view name, const Json& args, CommandReply reply) {
  const CommandSpec* spec = table_.find(name);
  if (spec == nullptr) {
    reply(CommandError{unknown_command_text(name)});
    return;
  }
  if (spec->thread == CommandThread::event_loop) {
    reply(run_guarded(*spec, context_, args));
    return;
  }
  // The body and its reply travel to a worker; the arguments are copied
  // because the caller's JSON dies with this call.
  auto shared_reply = std::make_shared<CommandReply>(std::move(reply));
  // The task holds copies of the body and context, so it needs neither the table nor the
  // dispatcher once started. It skips run_guarded: an exception from the body is caught by the
  // runtime, whose failure text reaches the second callback. The reply is shared because either
  // callback, or the line below, may have to use it.
  const bool started = runtime_->spawn(
      [run = spec->run, context = context_, args = Json(args), shared_reply] { (*shared_reply)(run(context, args)); },
      [shared_reply](std::string failure) { (*shared_reply)(CommandError{std::move(failure)}); });
  // A false return means neither callback ran, so the call would go unanswered without this reply,
  // given on the calling thread.
  if (!started) (*shared_reply)(CommandError{"command " + spec->name + " failed: no worker thread could be started"});
}

}  // namespace quillmoor
