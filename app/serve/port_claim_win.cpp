#include <winsock2.h>

#include "app/serve/port_claim.hpp"

namespace quillmoor {

void claim_port_alone(std::intptr_t socket) {
  // On Windows SO_REUSEADDR would let another socket bind the same port and
  // take over its connections; SO_EXCLUSIVEADDRUSE forbids any other bind
  // of it while this socket lives. The two cannot be combined (the second
  // call fails), so only this one is set.
  BOOL yes = TRUE;
  setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
             sizeof(yes));
}

}  // namespace quillmoor
