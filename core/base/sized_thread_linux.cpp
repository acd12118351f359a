// POSIX threads: the stack size is an attribute of pthread_create.
#include <pthread.h>

#include <memory>

#include "core/base/sized_thread.hpp"

namespace quillmoor {

// A pthread_t has no portable value for "no thread", so an empty native_ marks that instead.
struct SizedThread::Native {
  pthread_t thread{};
};

namespace {

void* trampoline(void* arg) {
  // Owns the closure from the first statement, so it and its captures are freed on this thread
  // once the body returns.
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();
  return nullptr;
}

bool start(std::size_t stack_bytes, std::function<void()> body, bool detached, pthread_t* out) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, stack_bytes);
  if (detached) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto heap_body = std::make_unique<std::function<void()>>(std::move(body));
  pthread_t thread{};
  // heap_body still owns the closure during the call, so a failed creation frees it on return.
  int rc = pthread_create(&thread, &attr, trampoline, heap_body.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return false;
  heap_body.release();  // the new thread owns it now
  if (out != nullptr) *out = thread;
  return true;
}

}  // namespace

bool start_detached_thread(std::size_t stack_bytes, std::function<void()> body) {
  return start(stack_bytes, std::move(body), true, nullptr);
}

SizedThread::SizedThread(std::size_t stack_bytes, std::function<void()> body) {
  auto native = std::make_unique<Native>();
  // native_ is filled only on success, which is what started() reports and join() relies on.
  if (start(stack_bytes, std::move(body), false, &native->thread)) native_ = std::move(native);
}

SizedThread::~SizedThread() { join(); }

void SizedThread::join() {
  // Lets the destructor follow an explicit join(): joining the same pthread twice is undefined.
  if (!native_) return;
  pthread_join(native_->thread, nullptr);
  native_.reset();
}

}  // namespace quillmoor
