/*
 * Turns bytes from the platform's generator into the run's token: random_token fills a fixed
 * buffer through fill_from_system and encodes it with lower_hex, while fill_in_parts is the shared
 * retry loop those platform fills run on.
 */
#include "app/serve/random_token.hpp"

#include <array>

namespace quillmoor {

std::variant<std::string, RandomFailure> random_token() {
  std::array<unsigned char, TOKEN_BYTES> bytes{};
  if (auto failure = fill_from_system(bytes)) return std::move(*failure);
  return lower_hex(bytes);
}

std::optional<RandomFailure> fill_in_parts(std::span<unsigned char> out, const PartialRead& read) {
  std::size_t filled = 0;
  // An empty span succeeds without calling read; a count of 0 moves nothing, so the same range is
  // asked for again.
  while (filled < out.size()) {
    const std::size_t wanted = out.size() - filled;
    auto got = read(out.data() + filled, wanted);
    if (auto* failure = std::get_if<RandomFailure>(&got)) return std::move(*failure);
    const std::size_t count = std::get<std::size_t>(got);
    if (count > wanted) return RandomFailure{"the system's random generator wrote more than it was asked for"};
    filled += count;
  }
  return std::nullopt;
}

std::string lower_hex(std::span<const unsigned char> bytes) {
  constexpr char HEX[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    // High half first, so 0x0A gives "0a", leading zero kept.
    text += HEX[byte >> 4];
    text += HEX[byte & 0xFu];
  }
  return text;
}

}  // namespace quillmoor
