#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "app/serve/random_token.hpp"

namespace quillmoor {

std::optional<RandomFailure> fill_from_system(std::span<unsigned char> out) {
  // Flags 0: the kernel's pool, waiting (once, early in boot) until it is
  // seeded. A large request may come back short, and a signal may interrupt
  // the wait; both are asked again.
  return fill_in_parts(out, [](unsigned char* into, std::size_t wanted) -> std::variant<std::size_t, RandomFailure> {
    const ssize_t got = ::getrandom(into, wanted, 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) return std::size_t{0};
    return RandomFailure{std::string("getrandom failed: ") + std::strerror(errno)};
  });
}

}  // namespace quillmoor
