/*
 * Both functions work on the soft RLIMIT_NOFILE, so the budget reflects the raised limit only when
 * raise_descriptor_limit has run first.
 */
#include <sys/resource.h>

#include "core/scan/process_limits.hpp"

namespace quillmoor {

void raise_descriptor_limit() noexcept {
  struct rlimit lim {};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur >= lim.rlim_max) return;
  lim.rlim_cur = lim.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &lim);
}

unsigned walker_descriptor_budget() noexcept {
  struct rlimit lim {};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return 512;
  rlim_t share = lim.rlim_cur / 4;
  // 1,024 descriptors give 256; 40 would give 10 and is lifted to 16.
  return static_cast<unsigned>(share < 16 ? 16 : share > 4096 ? 4096 : share);
}

}  // namespace quillmoor
