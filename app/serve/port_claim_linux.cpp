#include <sys/socket.h>

#include "app/serve/port_claim.hpp"

namespace quillmoor {

void claim_port_alone(std::intptr_t socket) {
  // SO_REUSEADDR only lets a restarted server take its port back from
  // connections still closing; unlike SO_REUSEPORT it never lets two
  // listeners share it.
  int yes = 1;
  setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

}  // namespace quillmoor
