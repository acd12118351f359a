#pragma once
// Runs the test thread's window messages until a condition holds, for the
// Windows host tests: the window and the page adapter answer through posted
// messages, so a test waits by pumping them, never by sleeping alone.
#include <windows.h>

#include <chrono>

namespace quillmoor {

// Runs the thread's messages until `done` holds or the time is up; false
// when the time ran out.
template <class Done>
bool pump_until(Done done, std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

}  // namespace quillmoor
