// Threads: see stop_signals.hpp. Windows calls the console control handler
// on a thread it creates for each event. The handler and the destructor
// share `current` under `current_mutex`, so an event arriving while the
// object goes away finds nothing to call instead of a dead callback.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <mutex>
#include <utility>

#include "app/serve/stop_signals.hpp"

namespace quillmoor {

struct StopSignals::Waiter {
  std::function<void()> on_stop;
};

namespace {

std::mutex current_mutex;
// The live object's callback; guarded by current_mutex.
const std::function<void()>* current = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
  {
    std::lock_guard lock(current_mutex);
    if (current == nullptr) return FALSE;  // the system's default: end the process
    (*current)();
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

StopSignals::StopSignals(std::function<void()> on_stop) : waiter_(std::make_unique<Waiter>()) {
  waiter_->on_stop = std::move(on_stop);
  {
    std::lock_guard lock(current_mutex);
    current = &waiter_->on_stop;
  }
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

StopSignals::~StopSignals() {
  SetConsoleCtrlHandler(on_console_event, FALSE);
  std::lock_guard lock(current_mutex);
  if (current == &waiter_->on_stop) current = nullptr;
}

}  // namespace quillmoor
