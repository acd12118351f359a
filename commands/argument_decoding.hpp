#pragma once
// Decoding of command arguments. A call that lacks a key its command lists, or
// carries it with the wrong JSON type, is refused before the body runs, with a
// text naming the key and the command. Keys a command does not list are ignored.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/command_error.hpp"
#include "core/base/native_text.hpp"
#include "commands/json.hpp"

namespace quillmoor {

template <class T>
using Decoded = std::variant<T, CommandError>;

// `key` must be a JSON string; it is taken verbatim (no trimming, no
// normalisation, no existence check).
Decoded<std::string> decode_string(const Json& args, std::string_view key, std::string_view command);

// `key` must be a JSON integer from 0 to 4294967295. A negative number, a
// fraction, a larger number or a number in a string is refused.
Decoded<std::uint32_t> decode_u32(const Json& args, std::string_view key, std::string_view command);

// Like decode_u32 for a key a command may leave out: absent (or null) gives
// nothing; present, it must pass the same checks.
Decoded<std::optional<std::uint32_t>> decode_optional_u32(const Json& args, std::string_view key,
                                                          std::string_view command);

// For a key a command may leave out whose value, when present, is a string
// naming one of `choices`: absent (or null) gives nothing; anything else,
// another string included, is refused.
Decoded<std::optional<std::string>> decode_optional_choice(const Json& args, std::string_view key,
                                                           std::string_view command,
                                                           std::initializer_list<std::string_view> choices);

// A native path as the core keeps it: a bare drive "C:" is its root "C:\"
// (Windows), so every path later joined to it names the item scanned.
NativePath with_root(NativePath path);

// The `path` argument as the native path it spells. A text that is not the
// one spelling the core gives that item (or holds a NUL) names nothing:
// "INVALID_PATH", so no command ever acts on a look-alike. Nor does a path
// that is empty or relative: it would name whatever the current folder holds
// (and to the Windows shell "" is the Desktop).
Decoded<NativePath> decode_path(const Json& args, std::string_view command);

}  // namespace quillmoor
