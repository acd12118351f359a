/*
 * Supplies the Windows fill_from_system by handing BCryptGenRandom to fill_in_parts as its read
 * step, so looping and stopping at a failure happen there.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

#include "app/serve/random_token.hpp"

namespace quillmoor {

std::optional<RandomFailure> fill_from_system(std::span<unsigned char> out) {
  // BCryptGenRandom fills the whole buffer or fails; ULONG bounds one call.
  return fill_in_parts(out, [](unsigned char* into, std::size_t wanted) -> std::variant<std::size_t, RandomFailure> {
    // The minimum is taken as size_t, before the cast, so a huge request is capped, not truncated;
    // fill_in_parts then asks for the rest.
    const auto count = static_cast<ULONG>(std::min<std::size_t>(wanted, std::numeric_limits<ULONG>::max()));
    const NTSTATUS status = BCryptGenRandom(nullptr, into, count, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(status));
      return RandomFailure{std::string("BCryptGenRandom failed with status ") + code};
    }
    return static_cast<std::size_t>(count);
  });
}

}  // namespace quillmoor
