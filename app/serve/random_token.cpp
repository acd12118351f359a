#include "app/serve/random_token.hpp"

#include <cstdint>
#include <random>

namespace quillmoor {

std::string random_token() {
  // std::random_device reads the system's source (getrandom on Linux,
  // rand_s with mingw), never a seeded engine.
  std::random_device source;
  constexpr char HEX[] = "0123456789abcdef";
  std::string token;
  for (int word = 0; word < 4; ++word) {
    auto bits = static_cast<std::uint32_t>(source());
    for (int nibble = 0; nibble < 8; ++nibble) {
      token += HEX[bits & 0xFu];
      bits >>= 4;
    }
  }
  return token;
}

}  // namespace quillmoor
