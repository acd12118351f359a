#include "app/session/tree_removal.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "core/base/unique_fd.hpp"

namespace quillmoor {
namespace {

// Deeper trees than this are left in place rather than risk the stack; no
// webview cache comes near it.
constexpr int MAX_DEPTH = 128;

bool is_directory_refusal(int error) { return error == EISDIR || error == EPERM; }

// Empties the directory open as `dir_fd` (which it takes over). Everything is
// relative to an open descriptor, opened with O_NOFOLLOW, so an entry swapped
// for a link between listing and removal is unlinked, not entered.
bool empty_directory(UniqueFd dir_fd, int depth) {
  DIR* dir = fdopendir(dir_fd.get());
  if (dir == nullptr) return false;
  dir_fd.release();  // the stream owns it now
  // Collect first: unlinking while reading may make readdir skip entries.
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  const int fd = dirfd(dir);
  bool all_gone = true;
  for (const auto& name : names) {
    if (unlinkat(fd, name.c_str(), 0) == 0) continue;
    if (!is_directory_refusal(errno) || depth >= MAX_DEPTH) {
      all_gone = all_gone && errno == ENOENT;
      continue;
    }
    UniqueFd child(openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!child.valid()) {
      all_gone = false;
      continue;
    }
    empty_directory(std::move(child), depth + 1);
    if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) all_gone = false;
  }
  closedir(dir);
  return all_gone;
}

}  // namespace

bool remove_tree(const std::filesystem::path& path) noexcept {
  const char* p = path.c_str();
  // A file or a link (even one to a directory) goes with a plain unlink.
  if (::unlink(p) == 0 || errno == ENOENT) return true;
  if (!is_directory_refusal(errno)) return false;
  UniqueFd fd(::open(p, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return errno == ENOENT;
  empty_directory(std::move(fd), 0);
  return ::rmdir(p) == 0 || errno == ENOENT;
}

}  // namespace quillmoor
