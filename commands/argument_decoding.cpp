/*
 * Turns the page's JSON arguments into typed values, each decoder returning either the value or a
 * CommandError for the caller to pass on. Keys are looked up through find_key, and a missing or
 * mistyped one is worded by refusal. The optional decoders settle absent and null first and are
 * strict about anything else. decode_path builds on decode_string, then converts the text,
 * completes a bare drive and checks that the result is absolute, in that order.
 */
#include "commands/argument_decoding.hpp"

#include <limits>

#include "core/base/error_codes.hpp"
#include "core/views/path_rules.hpp"

namespace quillmoor {
namespace {

CommandError refusal(std::string_view key, std::string_view command, std::string_view why) {
  return CommandError{"invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                      "`: " + std::string(why)};
}

// Arguments that are not an object count as lacking the key, so a required one is reported as
// missing. The pointer leads into `args` and is good only while that value lives unchanged.
const Json* find_key(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

}  // namespace

Decoded<std::string> decode_string(const Json& args, std::string_view key, std::string_view command) {
  const Json* value = find_key(args, key);
  if (value == nullptr) return refusal(key, command, "missing required key");
  if (!value->is_string()) return refusal(key, command, "expected a string");
  return value->get<std::string>();
}

// The range is checked in the 64-bit type before narrowing: 4294967296 is refused here, where a
// bare cast would turn it into 0.
Decoded<std::uint32_t> decode_u32(const Json& args, std::string_view key, std::string_view command) {
  const Json* value = find_key(args, key);
  if (value == nullptr) return refusal(key, command, "missing required key");
  // nlohmann keeps integers that fit as unsigned or signed and everything else
  // as a float, so 2.5, 1e3 and 4294967296.0 never pass as integers here.
  if (value->is_number_unsigned()) {
    auto n = value->get<std::uint64_t>();
    if (n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
    return refusal(key, command, "expected a non-negative integer of at most 4294967295");
  }
  // is_number_integer is also true for unsigned values, so the unsigned branch has to come first.
  // What arrives here is stored as signed: -1 is refused, while a 5 that C++ code put in as an int
  // is accepted.
  if (value->is_number_integer()) {
    auto n = value->get<std::int64_t>();
    if (n >= 0 && n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
    return refusal(key, command, "expected a non-negative integer of at most 4294967295");
  }
  return refusal(key, command, "expected a non-negative integer");
}

Decoded<std::optional<std::uint32_t>> decode_optional_u32(const Json& args, std::string_view key,
                                                          std::string_view command) {
  const Json* value = find_key(args, key);
  // Null has to be caught here, because decode_u32 would refuse it as not being an integer.
  if (value == nullptr || value->is_null()) return std::optional<std::uint32_t>();
  auto decoded = decode_u32(args, key, command);
  if (auto* error = std::get_if<CommandError>(&decoded)) return std::move(*error);
  return std::optional<std::uint32_t>(std::get<std::uint32_t>(decoded));
}

Decoded<std::optional<std::string>> decode_optional_choice(const Json& args, std::string_view key,
                                                           std::string_view command,
                                                           std::initializer_list<std::string_view> choices) {
  const Json* value = find_key(args, key);
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  std::string expected;
  // Builds the list both refusals below quote; for the choices size and disk it reads: one of
  // "size", "disk".
  for (std::string_view choice : choices) {
    expected += expected.empty() ? "one of \"" : ", \"";
    expected.append(choice).append("\"");
  }
  if (!value->is_string()) return refusal(key, command, "expected " + expected);
  const auto& text = value->get_ref<const std::string&>();
  for (std::string_view choice : choices) {
    // The match is exact, so a different case or a stray space is refused.
    if (text == choice) return std::optional<std::string>(text);
  }
  return refusal(key, command, "expected " + expected);
}

NativePath with_root(NativePath path) {
  // When the root rule changes nothing, the path given is handed back as it is instead of being
  // rebuilt from its bytes.
  std::string normalised = with_drive_root(path.bytes());
  if (normalised == path.bytes()) return path;
  return NativePath(std::move(normalised));
}

Decoded<NativePath> decode_path(const Json& args, std::string_view command) {
  auto text = decode_string(args, "path", command);
  if (auto* err = std::get_if<CommandError>(&text)) return std::move(*err);
  std::optional<NativePath> native = from_wire(std::get<std::string>(text));
  // From here on a failure is the bare code, without key or command, unlike the worded refusals of
  // decode_string.
  if (!native) return CommandError{error_code::INVALID_PATH};
  NativePath path = with_root(std::move(*native));
  // Checked after with_root, so a bare drive is judged by its completed form.
  if (!is_absolute(path.bytes())) return CommandError{error_code::INVALID_PATH};
  return path;
}

}  // namespace quillmoor
