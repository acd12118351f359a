// An image file or a block device read with pread. The kind is checked on
// the descriptor that was opened, not on the name, so a link, FIFO or device
// swapped in after a look at the path is refused or read as what it is.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/base/error_codes.hpp"
#include "core/base/unique_fd.hpp"
#include "core/scan/ntfs/volume_source.hpp"

namespace quillmoor::ntfs {
namespace {

CommandError open_failure(int err) {
  if (err == EACCES || err == EPERM) return CommandError{error_code::ACCESS_DENIED};
  if (err == ENOENT || err == ENOTDIR) return CommandError{error_code::NOT_FOUND};
  // ELOOP: the last component is a symbolic link, which is never followed.
  if (err == EISDIR || err == ENXIO || err == ELOOP) return CommandError{error_code::NOT_A_FILE};
  return CommandError{std::strerror(err)};
}

class FileVolume : public VolumeSource {
 public:
  FileVolume(UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}

  MaybeError read_at(std::uint64_t offset, std::span<std::byte> buffer) override {
    if (offset > size_ || buffer.size() > size_ - offset) {
      return CommandError{"a read past the end of the volume at byte " + std::to_string(offset)};
    }
    std::size_t done = 0;
    while (done < buffer.size()) {
      const ssize_t n =
          ::pread(fd_.get(), buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return CommandError{std::string(std::strerror(errno)) + " at byte " + std::to_string(offset + done)};
      }
      // The file shrank under us.
      if (n == 0) return CommandError{"the volume ends early at byte " + std::to_string(offset + done)};
      done += static_cast<std::size_t>(n);
    }
    return std::nullopt;
  }

  std::uint64_t size() const override { return size_; }

 private:
  UniqueFd fd_;
  std::uint64_t size_;
};

}  // namespace

Fallible<std::unique_ptr<VolumeSource>> open_volume_source(const NativePath& path) {
  // Non-blocking so a FIFO without a writer answers at once; no controlling
  // terminal from a tty named by mistake.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return open_failure(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return open_failure(errno);
  std::uint64_t size = 0;
  if (S_ISREG(st.st_mode)) {
    size = static_cast<std::uint64_t>(st.st_size);
  } else if (S_ISBLK(st.st_mode)) {
    if (::ioctl(fd.get(), BLKGETSIZE64, &size) != 0) return open_failure(errno);
  } else {
    return CommandError{error_code::NOT_A_FILE};
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return open_failure(errno);
  return std::unique_ptr<VolumeSource>(std::make_unique<FileVolume>(std::move(fd), size));
}

}  // namespace quillmoor::ntfs
