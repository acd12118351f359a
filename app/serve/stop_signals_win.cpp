// Threads: see stop_signals.hpp. Windows calls the console control handler
// on a thread it creates for each event. The handlers and the destructor
// share `current` (and its count of events) under `current_mutex`, so an
// event arriving while the object goes away finds nothing to call instead
// of a dead callback, and two events at once are counted one after the
// other.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <mutex>
#include <utility>

#include "app/serve/stop_signals.hpp"

namespace quillmoor {

namespace {

struct Callbacks {
  std::function<void()> on_stop;
  std::function<void()> end_now;
  bool stop_posted = false;  // guarded by current_mutex
};

std::mutex current_mutex;
// The live object's callbacks; guarded by current_mutex.
Callbacks* current = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
  {
    std::lock_guard lock(current_mutex);
    if (current == nullptr) return FALSE;  // the system's default: end the process
    if (current->stop_posted) {
      current->end_now();
    } else {
      current->stop_posted = true;
      current->on_stop();
    }
  }
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // Closing the console window (or logging off) ends the process as soon as
  // this handler returns, with a failure status. Holding this thread lets the
  // program finish its stop and exit on its own; the system waits a few
  // seconds for that before it ends the process anyway.
  Sleep(INFINITE);
  return TRUE;
}

}  // namespace

struct StopSignals::Waiter {
  Callbacks callbacks;
};

StopSignals::StopSignals(std::function<void()> on_stop, std::function<void()> end_now)
    : waiter_(std::make_unique<Waiter>()) {
  waiter_->callbacks.on_stop = std::move(on_stop);
  waiter_->callbacks.end_now = std::move(end_now);
  {
    std::lock_guard lock(current_mutex);
    current = &waiter_->callbacks;
  }
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

StopSignals::~StopSignals() {
  SetConsoleCtrlHandler(on_console_event, FALSE);
  std::lock_guard lock(current_mutex);
  if (current == &waiter_->callbacks) current = nullptr;
}

}  // namespace quillmoor
