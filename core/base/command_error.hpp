#pragma once
// The failure side of every command: one UTF-8 text that reaches the page
// unchanged as the call's failure reason. Texts the core composes start with a
// fixed upper-case code ("NOT_SCANNED", "HRESULT:0x80004005"); the page maps
// them to messages by that code, so nothing may be put in front of it.
#include <string>
#include <variant>

#include "core/base/json.hpp"

namespace quillmoor {

struct CommandError {
  std::string text;
  bool operator==(const CommandError&) const = default;
};

// What a command body returns: a JSON value (null for "nothing") or an error.
class CommandOutcome {
 public:
  CommandOutcome(Json value) : state_(std::move(value)) {}          // NOLINT: implicit by design
  CommandOutcome(CommandError error) : state_(std::move(error)) {}  // NOLINT

  bool ok() const { return std::holds_alternative<Json>(state_); }
  const Json& value() const { return std::get<Json>(state_); }
  const CommandError& error() const { return std::get<CommandError>(state_); }

 private:
  std::variant<Json, CommandError> state_;
};

}  // namespace quillmoor
