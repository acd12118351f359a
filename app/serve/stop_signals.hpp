#pragma once
// Turns the user's interrupt (Ctrl+C, or a termination request; on Linux
// also the hang-up of a closed terminal or SSH session, unless nohup ignores
// it; on Windows also Ctrl+Break and closing the console window) into a call the program
// can act on calmly, instead of dying in the middle of a write.
//
// Threads: construct it on the main thread before any other thread starts
// (on Linux it blocks the signals for every thread created afterwards, and
// one thread of its own waits for them; on Windows the system calls a
// console handler on a thread of its own). Both callbacks run on that
// thread. The first interrupt calls `on_stop`, which must only hand the
// request on (post to a loop). Any later one calls `end_now`, which must end
// the process itself (after what little cleaning up cannot wait): a user who
// presses Ctrl+C twice is never left waiting on a stop that hangs. The
// destructor ends the waiting (or stops the handling). One per platform:
// stop_signals_linux.cpp, stop_signals_win.cpp. Only one may exist at a time.
#include <functional>
#include <memory>

namespace quillmoor {

class StopSignals {
 public:
  StopSignals(std::function<void()> on_stop, std::function<void()> end_now);
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  ~StopSignals();

 private:
  struct Waiter;
  std::unique_ptr<Waiter> waiter_;
};

}  // namespace quillmoor
