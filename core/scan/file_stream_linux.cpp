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
  if (err == EEXIST) return CommandError{std::string(error_code::ALREADY_EXISTS) + ": " + to_display(path.bytes())};
  return CommandError{error_code::NOT_FOUND};
}

class FileSource : public ByteSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  Fallible<std::size_t> read(char* buffer, std::size_t capacity) override {
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buffer, capacity);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return CommandError{std::string("reading failed: ") + std::strerror(errno)};
    }
  }

 private:
  UniqueFd fd_;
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
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return open_failure(errno, path);
  auto source = std::make_unique<FileSource>(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) return CommandError{error_code::NOT_FOUND};
  return std::unique_ptr<ByteSource>(std::move(source));
}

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
