// Linux: the folder is held open from the start, so the temporary file and
// the final name are made in the very folder that was checked even if a
// component of its path is swapped for a link meanwhile. The move into
// place is renameat2 with RENAME_NOREPLACE; where the file system does not
// support that flag, link() (which never replaces either) and unlink() of
// the temporary name.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "core/base/error_codes.hpp"
#include "core/base/unique_fd.hpp"
#include "core/scan/new_file_sink.hpp"

namespace quillmoor {
namespace {

CommandError failure(int err, const NativePath& path) {
  if (err == EROFS) return CommandError{error_code::READ_ONLY};
  if (err == EACCES || err == EPERM) return CommandError{error_code::ACCESS_DENIED};
  if (err == EEXIST) return CommandError{std::string(error_code::ALREADY_EXISTS) + " " + to_display(path.bytes())};
  if (err == ENOENT || err == ENOTDIR) return CommandError{error_code::NOT_FOUND};
  return CommandError{std::string("creating the file failed: ") + std::strerror(err)};
}

CommandError write_failure(const char* what, int err) {
  return CommandError{std::string(what) + " failed: " + std::strerror(err)};
}

// A name no other writer picks by chance: hidden, after the target's (cut
// short so it stays within the name length limit), with a per-process
// number. Creation with O_EXCL settles any clash.
std::string temporary_name(const std::string& target) {
  static std::atomic<std::uint64_t> counter{0};
  const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const std::uint64_t tag = (now * 0x9e3779b97f4a7c15ull) ^ (static_cast<std::uint64_t>(::getpid()) << 20) ^
                            counter.fetch_add(1, std::memory_order_relaxed);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(tag));
  return "." + target.substr(0, 200) + "." + hex + ".part";
}

class NewFileSink : public ByteSink {
 public:
  NewFileSink(UniqueFd folder, UniqueFd file, std::string temporary, std::string target, NativePath path)
      : folder_(std::move(folder)),
        file_(std::move(file)),
        temporary_(std::move(temporary)),
        target_(std::move(target)),
        path_(std::move(path)) {}
  NewFileSink(const NewFileSink&) = delete;
  NewFileSink& operator=(const NewFileSink&) = delete;
  ~NewFileSink() override { discard(); }

  MaybeError write(std::string_view bytes) override {
    if (!file_.valid()) return CommandError{"writing failed: the file is closed"};
    while (!bytes.empty()) {
      const ssize_t n = ::write(file_.get(), bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return write_failure("writing", errno);
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
  }

  MaybeError finish() override {
    if (!file_.valid()) return CommandError{"writing failed: the file is closed"};
    // On disk before it has its name, so the name never shows a file a
    // crash could leave empty. A late write error (a full disk over NFS)
    // shows up here or at close.
    if (::fsync(file_.get()) != 0 && errno != EINVAL) return fail(write_failure("writing", errno));
    if (!file_.close()) return fail(write_failure("writing", errno));
    if (::renameat2(folder_.get(), temporary_.c_str(), folder_.get(), target_.c_str(), RENAME_NOREPLACE) == 0) {
      temporary_.clear();
      return std::nullopt;
    }
    const int err = errno;
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return fail(failure(err, path_));
    if (::linkat(folder_.get(), temporary_.c_str(), folder_.get(), target_.c_str(), 0) != 0) {
      return fail(failure(errno, path_));
    }
    discard();  // the file now lives under its own name only
    return std::nullopt;
  }

 private:
  CommandError fail(CommandError error) {
    discard();
    return error;
  }
  void discard() noexcept {
    file_.reset();
    if (!temporary_.empty()) ::unlinkat(folder_.get(), temporary_.c_str(), 0);
    temporary_.clear();
  }

  UniqueFd folder_;
  UniqueFd file_;
  std::string temporary_;  // empty once nothing is left to remove
  std::string target_;
  NativePath path_;
};

}  // namespace

Fallible<std::unique_ptr<ByteSink>> create_new_file_sink(const NativePath& path) {
  const std::string& bytes = path.bytes();
  if (bytes.empty() || bytes.find('\0') != std::string::npos) return CommandError{error_code::NOT_FOUND};
  const std::size_t slash = bytes.rfind('/');
  const std::string folder_path = slash == std::string::npos ? "." : slash == 0 ? "/" : bytes.substr(0, slash);
  const std::string target = slash == std::string::npos ? bytes : bytes.substr(slash + 1);
  if (target.empty() || target == "." || target == "..") return CommandError{error_code::NOT_FOUND};

  UniqueFd folder(::open(folder_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return failure(errno, path);
  // Refused before anything is written when the name is taken already (a
  // dangling link counts: its target would be created through it).
  struct stat st {};
  if (::fstatat(folder.get(), target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return failure(EEXIST, path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temporary = temporary_name(target);
    UniqueFd file(::openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.valid()) {
      return std::unique_ptr<ByteSink>(
          std::make_unique<NewFileSink>(std::move(folder), std::move(file), std::move(temporary), target, path));
    }
    if (errno != EEXIST) return failure(errno, path);
  }
  return failure(EEXIST, path);
}

}  // namespace quillmoor
