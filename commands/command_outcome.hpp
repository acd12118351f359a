#pragma once
// What a command body answers: a JSON value (null for "nothing") or an error.
// The core's operations return plain values; this is where they become the
// page's JSON.
#include <utility>
#include <variant>

#include "commands/json.hpp"
#include "core/base/command_error.hpp"

namespace quillmoor {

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
