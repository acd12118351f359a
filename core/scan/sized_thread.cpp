/*
 * Runs a callable on a pthread with a chosen stack size, either detached or joined by its owner.
 * The callable moves to the heap so that it outlives start(), and the thread that runs it frees
 * it.
 */
#include "core/scan/sized_thread.hpp"

#include <pthread.h>

#include <memory>

namespace quillmoor {
namespace {

void* trampoline(void* arg) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();
  return nullptr;
}

bool start(std::size_t stack_bytes, std::function<void()> body, bool detached, pthread_t* out) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, stack_bytes);
  if (detached) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto* heap_body = new std::function<void()>(std::move(body));
  pthread_t thread{};
  int rc = pthread_create(&thread, &attr, trampoline, heap_body);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // No thread exists to take ownership, so the body is freed here.
    delete heap_body;
    return false;
  }
  if (out != nullptr) *out = thread;
  return true;
}

}  // namespace

bool start_detached_thread(std::size_t stack_bytes, std::function<void()> body) {
  return start(stack_bytes, std::move(body), true, nullptr);
}

SizedThread::SizedThread(std::size_t stack_bytes, std::function<void()> body) {
  started_ = start(stack_bytes, std::move(body), false, &handle_);
}

SizedThread::~SizedThread() { join(); }

void SizedThread::join() {
  // Makes join() a no-op after a failed start or an earlier join, so the destructor may follow an
  // explicit join.
  if (!started_) return;
  pthread_join(handle_, nullptr);
  started_ = false;
}

}  // namespace quillmoor
