#pragma once
// The failure side of every operation the page can ask for: one UTF-8 text
// that reaches the page unchanged as the call's failure reason. Texts the core
// composes start with a fixed upper-case code (error_codes.hpp); the page maps
// them to messages by that code, so nothing may be put in front of it.
#include <optional>
#include <string>
#include <variant>

namespace quillmoor {

struct CommandError {
  std::string text;
  bool operator==(const CommandError&) const = default;
};

// What an operation that yields nothing on success returns.
using MaybeError = std::optional<CommandError>;

// A value or the failure that stands in for it.
template <class T>
using Fallible = std::variant<T, CommandError>;

}  // namespace quillmoor
