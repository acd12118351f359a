#include <sys/resource.h>

#include "core/scan/process_limits.hpp"

namespace quillmoor {

void raise_descriptor_limit() noexcept {
  struct rlimit lim {};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur >= lim.rlim_max) return;
  lim.rlim_cur = lim.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &lim);
}

}  // namespace quillmoor
