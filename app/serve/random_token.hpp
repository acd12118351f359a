#pragma once
// A fresh secret for one run of the browser host: 256 bits from the
// operating system's generator (getrandom on Linux, BCryptGenRandom with the
// system's preferred generator on Windows), as 64 lower-case hex digits.
// There is no fallback: without the system's generator the program refuses
// to start rather than serve behind a guessable secret. The generator is one
// per platform: random_token_linux.cpp, random_token_win.cpp.
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace quillmoor {

inline constexpr std::size_t TOKEN_BYTES = 32;

struct RandomFailure {
  std::string reason;
};

// The token, or why the system's generator gave nothing.
std::variant<std::string, RandomFailure> random_token();

// Fills `out` from the system's generator; nothing on success, else why not.
std::optional<RandomFailure> fill_from_system(std::span<unsigned char> out);

// One read of a generator that may deliver fewer bytes than asked for: the
// count it wrote at `into`, 0 when it was interrupted before writing any
// (to be asked again), or a failure.
using PartialRead = std::function<std::variant<std::size_t, RandomFailure>(unsigned char* into, std::size_t wanted)>;

// Asks `read` until `out` is full. A generator that answers with more than
// it was asked for is a failure, not a buffer overrun.
std::optional<RandomFailure> fill_in_parts(std::span<unsigned char> out, const PartialRead& read);

// The bytes as lower-case hex, two digits each.
std::string lower_hex(std::span<const unsigned char> bytes);

}  // namespace quillmoor
