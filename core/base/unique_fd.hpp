#pragma once
// One owner for a POSIX file descriptor, so every path out of a function
// (early returns, exceptions in tests) closes it exactly once. POSIX only:
// include it from _linux.cpp files and Linux-only tests.
//
// Threads: a UniqueFd belongs to whoever holds it; it is not shared. The
// descriptor it holds may be used from other threads while it lives.
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quillmoor {

class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  // Takes over `fd`; a negative value (a failed open) holds nothing.
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }

  // Gives the descriptor up without closing it (to fdopendir, say).
  int release() noexcept { return std::exchange(fd_, -1); }

  // Closes what is held and takes `fd` instead. errno survives, so a caller
  // that reads it after an implicit close still sees the failure it meant.
  void reset(int fd = -1) noexcept {
    const int old = std::exchange(fd_, fd);
    if (old < 0) return;
    const int saved = errno;
    ::close(old);
    errno = saved;
  }

  // Closes now and says whether the close went through: some file systems
  // (NFS, a full disk) report a late write error only here. errno is left
  // as close set it.
  bool close() noexcept {
    const int old = std::exchange(fd_, -1);
    return old < 0 || ::close(old) == 0;
  }

 private:
  int fd_ = -1;
};

}  // namespace quillmoor
