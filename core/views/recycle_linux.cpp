// Linux: the item goes to the freedesktop.org Trash through GIO's
// g_file_trash, which follows that standard (the home trash for the
// home's file system, a per-volume .Trash-$uid elsewhere, a .trashinfo with
// the original path and the deletion date), so any desktop can restore it.
// g_file_trash never falls back to deleting: when no trash can take the item
// it fails and the item stays.
//
// Threads: called on a blocking worker; GIO's local trash is thread-safe and
// several moves may run at once.
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "core/views/gio_handles_linux.hpp"
#include "core/views/recycle.hpp"

namespace quillmoor {
namespace {

CommandError error_from_errno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return CommandError{"NOT_FOUND"};
    case EACCES:
    case EPERM:
      return CommandError{"ACCESS_DENIED"};
    case EBUSY:
      return CommandError{"BUSY"};
    default:
      return CommandError{"TRASH_UNAVAILABLE"};
  }
}

CommandError error_from_gio(const GError& error) {
  if (error.domain != G_IO_ERROR) return CommandError{"TRASH_UNAVAILABLE"};
  switch (error.code) {
    case G_IO_ERROR_NOT_FOUND:
      return CommandError{"NOT_FOUND"};
    case G_IO_ERROR_PERMISSION_DENIED:
      return CommandError{"ACCESS_DENIED"};
    case G_IO_ERROR_BUSY:
      return CommandError{"BUSY"};
    case G_IO_ERROR_CANCELLED:
      return CommandError{"CANCELLED"};
    default:
      // No trash directory can be made or used for the item (no trash on
      // that volume, a read-only volume, a full disk...): nothing moved.
      return CommandError{"TRASH_UNAVAILABLE"};
  }
}

// The item's own absolute path with every folder above it resolved the way
// the kernel resolves them. GIO tidies paths as text ("a/link/.." becomes
// "a"), which can name another item than the one the system would open; the
// final component is kept as it is, so a link is trashed as a link.
std::optional<std::string> resolve_item(const std::string& path, int& error) {
  std::string_view rest = path;
  while (rest.size() > 1 && rest.back() == '/') rest.remove_suffix(1);
  const std::size_t cut = rest.rfind('/');
  std::string_view name = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
  std::string folder = cut == std::string_view::npos ? std::string(".") : std::string(rest.substr(0, cut == 0 ? 1 : cut));
  const bool dot_name = name.empty() || name == "." || name == "..";
  const std::string& to_resolve = dot_name ? path : folder;
  char resolved[PATH_MAX];
  if (::realpath(to_resolve.c_str(), resolved) == nullptr) {
    error = errno;
    return std::nullopt;
  }
  std::string out(resolved);
  if (dot_name) return out;
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

bool exists_here(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::optional<CommandError> recycle_path(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return CommandError{"NOT_FOUND"};
  int error = 0;
  std::optional<std::string> item = resolve_item(path, error);
  if (!item) return error_from_errno(error);

  gio::Object<GFile> file(g_file_new_for_path(item->c_str()));
  gio::ErrorSlot failure;
  if (!g_file_trash(file.get(), nullptr, failure.out()) || failure.failed()) {
    if (failure.failed()) return error_from_gio(*failure.error);
    return CommandError{"TRASH_UNAVAILABLE"};
  }
  // A move that reports success while the item is still in place (something
  // recreated it, or a file system that only pretends) is not a success.
  if (exists_here(*item)) return CommandError{"BUSY"};
  return std::nullopt;
}

}  // namespace quillmoor
