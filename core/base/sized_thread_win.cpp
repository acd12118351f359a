// Windows: _beginthreadex (not CreateThread) so the C runtime sets up its
// per-thread state; the stack size is reserved, not committed, like the
// POSIX attribute.
#include <windows.h>
#include <process.h>

#include <cstdint>
#include <memory>

#include "core/base/sized_thread.hpp"

namespace quillmoor {

struct SizedThread::Native {
  HANDLE thread = nullptr;
};

namespace {

unsigned __stdcall trampoline(void* arg) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();
  return 0;
}

// The new thread's handle, or null when none could be started.
HANDLE start(std::size_t stack_bytes, std::function<void()> body) {
  auto heap_body = std::make_unique<std::function<void()>>(std::move(body));
  const std::uintptr_t handle = _beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), trampoline, heap_body.get(),
                                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == 0) return nullptr;
  heap_body.release();  // the new thread owns it now
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

bool start_detached_thread(std::size_t stack_bytes, std::function<void()> body) {
  HANDLE thread = start(stack_bytes, std::move(body));
  if (thread == nullptr) return false;
  CloseHandle(thread);  // detached: the thread runs on without it
  return true;
}

SizedThread::SizedThread(std::size_t stack_bytes, std::function<void()> body) {
  auto native = std::make_unique<Native>();  // before the thread, so nothing can fail after it
  native->thread = start(stack_bytes, std::move(body));
  if (native->thread != nullptr) native_ = std::move(native);
}

SizedThread::~SizedThread() { join(); }

void SizedThread::join() {
  if (!native_) return;
  WaitForSingleObject(native_->thread, INFINITE);
  CloseHandle(native_->thread);
  native_.reset();
}

}  // namespace quillmoor
