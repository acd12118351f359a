#pragma once
// Socket options for a listening socket that must have its port to itself:
// a second program (or a second copy of this one) asking for the same port
// must fail, not share it and receive half of the page's requests. One per
// platform: port_claim_linux.cpp, port_claim_win.cpp.
#include <cstdint>

namespace quillmoor {

// `socket` is the platform's socket handle, widened.
void claim_port_alone(std::intptr_t socket);

}  // namespace quillmoor
