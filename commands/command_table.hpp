#pragma once
// The table of commands the page may call: each name with the thread it runs
// on and its body. Dispatch knows nothing of webviews: a host hands it a name
// and a JSON object of arguments and gets the answer back through a callback.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_handle.hpp"
#include "commands/command_outcome.hpp"
#include "commands/json.hpp"

namespace quillmoor {

class AppState;
class AsyncRuntime;

enum class CommandThread {
  event_loop,     // runs to completion on the host's event-loop thread
  async_runtime,  // started on a blocking worker; answered when it ends
};

// Everything a command body may touch. Shared pointers, because scan threads
// and workers keep them past the call that started them.
struct CommandContext {
  std::shared_ptr<AppState> state;
  std::shared_ptr<AppHandle> app;
  // The program's own arguments after its name (for `initial_path`).
  std::vector<std::string> arguments;
};

using CommandBody = std::function<CommandOutcome(const CommandContext&, const Json& args)>;

struct CommandSpec {
  std::string name;
  CommandThread thread = CommandThread::event_loop;
  CommandBody run;
};

class CommandTable {
 public:
  void add(CommandSpec spec);
  const CommandSpec* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::vector<CommandSpec> specs_;
};

// The product's command table with every command registered.
CommandTable make_command_table();

// The text a host answers with for a name that is not in the table.
std::string unknown_command_text(std::string_view name);

using CommandReply = std::function<void(CommandOutcome)>;

// Runs calls against a table. `dispatch` is called on the event-loop thread:
// event-loop commands run and reply before it returns; async commands are
// queued on the runtime and reply from a worker thread later (the host
// marshals that reply back itself).
class CommandDispatcher {
 public:
  CommandDispatcher(CommandTable table, CommandContext context, std::shared_ptr<AsyncRuntime> runtime);

  void dispatch(std::string_view name, const Json& args, CommandReply reply);
  const CommandContext& context() const { return context_; }

 private:
  CommandTable table_;
  CommandContext context_;
  std::shared_ptr<AsyncRuntime> runtime_;
};

}  // namespace quillmoor
