#pragma once
// One owner for a Win32 kernel handle (a file, a folder opened for listing),
// so every way out of a function closes it exactly once: the Windows
// counterpart of UniqueFd. Windows only: include it from _win.cpp files and
// Windows-only tests. Find handles and GDI objects have closers of their own
// and are not held here.
//
// Threads: a UniqueHandle belongs to whoever holds it; it is not shared. The
// handle it holds may be used from other threads while it lives.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <utility>

namespace quillmoor {

class UniqueHandle {
 public:
  UniqueHandle() noexcept = default;
  // Takes over `handle`; INVALID_HANDLE_VALUE (a failed CreateFileW) and
  // null (a failed OpenProcess and the like) hold nothing.
  explicit UniqueHandle(HANDLE handle) noexcept : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  HANDLE get() const noexcept { return handle_; }
  bool valid() const noexcept { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

  HANDLE release() noexcept { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

  // Closes what is held and takes `handle` instead. The last error survives,
  // so a caller that reads it after an implicit close still sees the failure
  // it meant.
  void reset(HANDLE handle = INVALID_HANDLE_VALUE) noexcept {
    const HANDLE old = std::exchange(handle_, handle);
    if (old == INVALID_HANDLE_VALUE || old == nullptr) return;
    const DWORD saved = ::GetLastError();
    ::CloseHandle(old);
    ::SetLastError(saved);
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace quillmoor
