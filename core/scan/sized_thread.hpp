#pragma once
// Starting a thread with a chosen stack size (std::thread has no such knob).
#include <pthread.h>

#include <cstddef>
#include <functional>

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

  bool started() const { return started_; }
  void join();

 private:
  pthread_t handle_{};
  bool started_ = false;
};

}  // namespace quillmoor
