#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/serve/folder_argument.hpp"
#include "core/base/unique_fd.hpp"

namespace quillmoor {

std::optional<std::string> folder_argument_problem(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return std::string("no such folder");
  // One open answers existence, kind and permission together, so nothing
  // can be swapped between separate checks. O_DIRECTORY refuses a FIFO or a
  // device before opening it (which could block); O_NONBLOCK covers the rest.
  UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
  if (!folder.valid()) {
    switch (errno) {
      case ENOENT:
        return std::string("no such folder");
      case ENOTDIR:
        return std::string("not a folder");
      case EACCES:
        return std::string("cannot be read (permission denied)");
      default:
        return std::string("cannot be opened: ") + std::strerror(errno);
    }
  }
  // Opening needs read permission; listing also needs the search permission
  // that lets the scan look at each entry.
  if (::faccessat(folder.get(), ".", R_OK | X_OK, AT_EACCESS) != 0) {
    if (errno == EACCES) return std::string("cannot be read (permission denied)");
    return std::string("cannot be read: ") + std::strerror(errno);
  }
  return std::nullopt;
}

}  // namespace quillmoor
