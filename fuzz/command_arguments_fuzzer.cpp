// The arguments the page sends with its commands, as JSON. An input that is
// a bridge message ({"command":NAME,"args":{...}}) calls that command; any
// other JSON value is given as the arguments of every command in turn.
//
// Commands that act on files or the system (scanning, the Trash, revealing,
// relaunching, opening a scan file, listing drives, and any command added
// later) never run here: each is replaced by a stand-in that only decodes
// its `path` and `scan` arguments and checks what they decoded to. The views
// run for real against a small scan tree held in memory.
//
// Properties: no call throws past the table; every answer is JSON the page
// can read (strict UTF-8 all through); a decoded path is absolute and spells
// back to exactly the text the page sent.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "commands/argument_decoding.hpp"
#include "commands/command_table.hpp"
#include "core/base/native_text.hpp"
#include "core/scan/app_state.hpp"
#include "core/scan/byte_stream.hpp"
#include "core/scan/scan_file_import.hpp"
#include "core/views/path_rules.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

using namespace quillmoor;

// Commands that read only the state in memory and the program's arguments.
const std::set<std::string, std::less<>> COMMANDS_RUN_FOR_REAL = {"get_view", "cancel_scan", "initial_path",
                                                                  "initial_scan_file"};

// A tree with the names a hostile folder holds: bytes that are not text, a
// name spelled like an escape, a backslash, a dot name, a name with spaces.
constexpr std::string_view TREE =
    "[1,2,{},[{\"name\":\"/scan\"},{\"name\":\"a\",\"asize\":5,\"dsize\":4096},"
    "[{\"name\":\"dir\"},{\"name\":\"\xff\xfe\",\"asize\":3},{\"name\":\"\\u00e9\",\"asize\":3},"
    "{\"name\":\"\xf4\x8f\xbe\x80\",\"asize\":2},{\"name\":\"back\\\\slash\",\"asize\":1}],"
    "[{\"name\":\"..x\"},{\"name\":\"a b\",\"asize\":1},{\"name\":\"c\",\"asize\":1}],"
    "{\"name\":\"z\",\"asize\":0}]]";

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  Fallible<std::size_t> read(char* buffer, std::size_t capacity) override {
    const std::size_t n = std::min(capacity, bytes_.size());
    bytes_.copy(buffer, n);
    bytes_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view bytes_;
};

class SilentApp : public AppHandle {
 public:
  void emit(std::string_view, const Json&) noexcept override {}
  void request_exit(int) noexcept override {}
};

std::shared_ptr<AppState> state_with_tree() {
  auto state = std::make_shared<AppState>();
  MemorySource source(TREE);
  ScanControl control;
  auto imported = import_scan_file(source, control);
  FUZZ_CHECK(std::holds_alternative<ImportedScan>(imported));
  ImportedScan& scan = std::get<ImportedScan>(imported);
  state->store_result(ScanResult{std::move(scan.root_path), std::move(scan.tree)});
  return state;
}

// What a command that touches the system would be handed.
CommandOutcome decode_only(const std::string& name, const Json& args) {
  auto path = decode_path(args, name);
  if (auto* error = std::get_if<CommandError>(&path)) return std::move(*error);
  const NativePath& native = std::get<NativePath>(path);
  FUZZ_CHECK(is_absolute(native.bytes()));
  FUZZ_CHECK(to_wire(native.bytes()) == with_drive_root(args["path"].get_ref<const std::string&>()));
  auto scan = decode_optional_u32(args, "scan", name);
  if (auto* error = std::get_if<CommandError>(&scan)) return std::move(*error);
  return Json(nullptr);
}

CommandTable table_without_actions() {
  CommandTable table = make_command_table();
  for (const std::string& name : table.names()) {
    if (COMMANDS_RUN_FOR_REAL.contains(name)) continue;
    table.add({name, CommandThread::event_loop,
               [name](const CommandContext&, const Json& args) { return decode_only(name, args); }});
  }
  for (const std::string& name : table.names()) {
    FUZZ_CHECK(table.find(name)->thread == CommandThread::event_loop);
  }
  return table;
}

void check_answer(const CommandOutcome& outcome) {
  if (!outcome.ok()) {
    FUZZ_CHECK(!outcome.error().text.empty());
    return;
  }
  // Throws (and so fails the run) on any text that is not UTF-8.
  (void)outcome.value().dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::string> names = make_command_table().names();
  static CommandDispatcher* const dispatcher = [] {
    CommandContext context{state_with_tree(), std::make_shared<SilentApp>(), {}};
    // No command left in the table runs on the async runtime.
    return new CommandDispatcher(table_without_actions(), std::move(context), nullptr);
  }();

  const Json input = Json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, false);
  if (input.is_discarded()) return 0;
  auto answer = [](CommandOutcome outcome) { check_answer(outcome); };

  if (input.is_object() && input.contains("command") && input["command"].is_string()) {
    const Json& args = input.contains("args") ? input["args"] : Json(nullptr);
    dispatcher->dispatch(input["command"].get_ref<const std::string&>(), args, answer);
    return 0;
  }
  for (const std::string& name : names) dispatcher->dispatch(name, input, answer);
  return 0;
}
