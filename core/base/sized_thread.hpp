#pragma once
// Starting a thread with a chosen stack size (std::thread has no such knob).
// One header; the system's own thread call behind it in sized_thread_linux.cpp
// and sized_thread_win.cpp.
//
// Threads: a SizedThread is owned by the thread that made it; only that
// thread joins it. The body runs on the new thread and owns nothing of the
// caller's but what it captured.
#include <cstddef>
#include <functional>
#include <memory>

namespace quillmoor {

// Starts `body` on a new detached thread with a stack of `stack_bytes`.
// False when the thread could not be created (the body then never runs).
bool start_detached_thread(std::size_t stack_bytes, std::function<void()> body);

// A joinable thread with a chosen stack size; joins on destruction.
class SizedThread {
 public:
  SizedThread(std::size_t stack_bytes, std::function<void()> body);
  SizedThread(const SizedThread&) = delete;
  SizedThread& operator=(const SizedThread&) = delete;
  ~SizedThread();

  bool started() const { return native_ != nullptr; }
  void join();

 private:
  struct Native;  // the system's thread handle
  std::unique_ptr<Native> native_;
};

}  // namespace quillmoor
