#include "core/desktop/item_walk_linux.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "core/base/error_codes.hpp"

namespace quillmoor {
namespace {

constexpr int FOLDER_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;

bool plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

CommandError walk_error(int error) {
  switch (error) {
    case ENOENT:
      return CommandError{error_code::NOT_FOUND};
    case EACCES:
    case EPERM:
      return CommandError{error_code::ACCESS_DENIED};
    // A link where a folder was (ELOOP from openat2, ENOTDIR from an
    // O_NOFOLLOW open of one), a file where a folder was, or a way out
    // of the starting folder.
    case ELOOP:
    case ENOTDIR:
    case EXDEV:
      return CommandError{error_code::CHANGED};
    default:
      return CommandError{error_code::TRASH_UNAVAILABLE};
  }
}

// One name at a time, for kernels without openat2 (before 5.6) or sandboxes
// that refuse it.
Fallible<UniqueFd> walk_each(int root_fd, std::span<const std::string> names) {
  UniqueFd folder(::fcntl(root_fd, F_DUPFD_CLOEXEC, 0));
  if (!folder.valid()) return walk_error(errno);
  for (const std::string& name : names) {
    UniqueFd next(::openat(folder.get(), name.c_str(), FOLDER_FLAGS | O_NOFOLLOW));
    if (!next.valid()) return walk_error(errno);
    folder = std::move(next);
  }
  return folder;
}

}  // namespace

Fallible<UniqueFd> open_walk_root(const std::string& path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
    return CommandError{error_code::INVALID_PATH};
  }
  UniqueFd root(::open(path.c_str(), FOLDER_FLAGS));
  if (!root.valid()) return walk_error(errno);
  return root;
}

Fallible<UniqueFd> open_folders_beneath(int root_fd, std::span<const std::string> names, WalkMethod method) {
  std::string relative;
  for (const std::string& name : names) {
    if (!plain_name(name)) return CommandError{error_code::INVALID_PATH};
    if (!relative.empty()) relative += '/';
    relative += name;
  }
  if (relative.empty() || relative.size() >= PATH_MAX || method == WalkMethod::one_name_at_a_time) {
    return walk_each(root_fd, names);
  }
  open_how how{};
  how.flags = static_cast<std::uint64_t>(FOLDER_FLAGS);
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, root_fd, relative.c_str(), &how, sizeof how);
  if (fd >= 0) return UniqueFd(static_cast<int>(fd));
  const int error = errno;
  // EAGAIN: a rename elsewhere raced the lookup; the slow walk answers as well.
  if (error == ENOSYS || error == EPERM || error == EAGAIN || error == E2BIG || error == EINVAL) {
    return walk_each(root_fd, names);
  }
  return walk_error(error);
}

std::optional<CommandError> check_entry(int parent_fd, const std::string& name, ItemKind kind, struct stat& st) {
  if (!plain_name(name)) return CommandError{error_code::INVALID_PATH};
  if (::fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) return walk_error(errno);
  const bool folder = S_ISDIR(st.st_mode);
  const bool link = S_ISLNK(st.st_mode);
  if (kind == ItemKind::folder && !folder) return CommandError{error_code::CHANGED};
  if (kind == ItemKind::file && (folder || link)) return CommandError{error_code::CHANGED};
  return std::nullopt;
}

std::optional<std::string> path_of_descriptor(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  char target[PATH_MAX + 1];
  const ssize_t n = ::readlink(link.c_str(), target, PATH_MAX);
  if (n <= 0 || target[0] != '/') return std::nullopt;
  std::string path(target, static_cast<std::size_t>(n));
  // The text names the descriptor only while it leads back to it: a folder
  // deleted meanwhile reads "... (deleted)", one moved meanwhile its new place
  // or, from another mount namespace, no place of ours.
  struct stat by_path {};
  struct stat by_fd {};
  if (::lstat(path.c_str(), &by_path) != 0 || ::fstat(fd, &by_fd) != 0 || by_path.st_dev != by_fd.st_dev ||
      by_path.st_ino != by_fd.st_ino) {
    return std::nullopt;
  }
  return path;
}

}  // namespace quillmoor
