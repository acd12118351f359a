#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/base/error_codes.hpp"
#include "core/base/unique_fd.hpp"
#include "core/scan/byte_stream.hpp"

namespace quillmoor {
namespace {

CommandError open_failure(int err, const NativePath& path) {
  if (err == EACCES || err == EPERM) return CommandError{error_code::ACCESS_DENIED};
  if (err == EEXIST) return CommandError{std::string(error_code::ALREADY_EXISTS) + " " + to_display(path.bytes())};
  if (err == ENOENT || err == ENOTDIR) return CommandError{error_code::NOT_FOUND};
  if (err == EISDIR || err == ENXIO) return CommandError{error_code::NOT_A_FILE};  // ENXIO: a socket
  // A read-only or full file system, too many open files...: the system's
  // own words, since no code says it better.
  return CommandError{std::strerror(err)};
}

Fallible<std::size_t> read_fd(int fd, char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, capacity);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return CommandError{std::string("reading failed: ") + std::strerror(errno)};
  }
}

class FileSource : public ByteSource {
 public:
  explicit FileSource(UniqueFd fd) : fd_(std::move(fd)) {}
  Fallible<std::size_t> read(char* buffer, std::size_t capacity) override {
    return read_fd(fd_.get(), buffer, capacity);
  }

 private:
  UniqueFd fd_;
};

class StdinSource : public ByteSource {
 public:
  Fallible<std::size_t> read(char* buffer, std::size_t capacity) override {
    return read_fd(STDIN_FILENO, buffer, capacity);
  }
};

class FileSink : public ByteSink {
 public:
  // Standard output is written but never closed here (`owned` false).
  FileSink(int fd, bool owned) : fd_(fd), owned_(owned ? fd : -1) {}
  MaybeError write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return CommandError{std::string("writing failed: ") + std::strerror(errno)};
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
  }
  MaybeError finish() override {
    if (!owned_.valid()) return std::nullopt;
    // A late write error (a full disk over NFS) shows up at close.
    fd_ = -1;
    if (!owned_.close()) return CommandError{std::string("writing failed: ") + std::strerror(errno)};
    return std::nullopt;
  }

 private:
  int fd_;
  UniqueFd owned_;  // holds nothing for standard output
};

}  // namespace

Fallible<std::unique_ptr<ByteSource>> open_file_source(const NativePath& path) {
  // Non-blocking, so a FIFO without a writer or a device that waits for
  // its hardware answers at once; the kind is then checked on what was
  // opened, not on the name (which may have been swapped since).
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return open_failure(errno, path);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return open_failure(errno, path);
  if (!S_ISREG(st.st_mode)) return CommandError{error_code::NOT_A_FILE};
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return open_failure(errno, path);
  return std::unique_ptr<ByteSource>(std::make_unique<FileSource>(std::move(fd)));
}

std::unique_ptr<ByteSource> stdin_source() { return std::make_unique<StdinSource>(); }

Fallible<std::unique_ptr<ByteSink>> create_file_sink(const NativePath& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return open_failure(errno, path);
  return std::unique_ptr<ByteSink>(std::make_unique<FileSink>(fd, true));
}

std::unique_ptr<ByteSink> stdout_sink() { return std::make_unique<FileSink>(STDOUT_FILENO, false); }

bool is_regular_file(const NativePath& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace quillmoor
