#pragma once
// How both programs (the desktop window and the browser host) end once their
// loop is over or start-up failed.
#include <cstdio>
#include <cstdlib>

namespace quillmoor {

// Ends the process at once. A scan still running is abandoned with it: its
// detached threads must not meet the library destructors that a normal exit
// would run underneath them.
[[noreturn]] inline void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace quillmoor
