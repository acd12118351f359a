#pragma once
// Turns the user's interrupt (Ctrl+C, or a termination request; on Windows
// also Ctrl+Break and closing the console window) into a call the program
// can act on calmly, instead of dying in the middle of a write.
//
// Threads: construct it on the main thread before any other thread starts
// (on Linux it blocks the signals for every thread created afterwards, and
// one thread of its own waits for them; on Windows the system calls a
// console handler on a thread of its own). `on_stop` runs on that thread,
// once per interrupt; it must only hand the request on (post to a loop). The
// destructor ends the waiting (or stops the handling). One per platform:
// stop_signals_linux.cpp, stop_signals_win.cpp. Only one may exist at a time.
#include <functional>
#include <memory>

namespace quillmoor {

class StopSignals {
 public:
  explicit StopSignals(std::function<void()> on_stop);
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  ~StopSignals();

 private:
  struct Waiter;
  std::unique_ptr<Waiter> waiter_;
};

}  // namespace quillmoor
