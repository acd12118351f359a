// Linux: the item goes to the freedesktop.org Trash through GIO's
// g_file_trash, which follows that standard (the home trash for the
// home's file system, a per-volume .Trash-$uid elsewhere, a .trashinfo with
// the original path and the deletion date), so any desktop can restore it.
// g_file_trash never falls back to deleting: when no trash can take the item
// it fails and the item stays. A name too long for GIO's records takes the
// same Trash under a shorter name (trash_short_name_linux.hpp).
//
// A folder with a file system mounted at or below it is never moved: the
// rename would carry the mounted file system into the Trash, and emptying the
// Trash would then destroy another file system's data.
//
// Threads: called on a blocking worker; GIO's local trash is thread-safe and
// several moves may run at once.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include "core/base/native_text.hpp"
#include "core/base/error_codes.hpp"
#include "core/views/gio_handles_linux.hpp"
#include "core/views/mount_table.hpp"
#include "core/views/recycle.hpp"
#include "core/views/trash_short_name_linux.hpp"

namespace quillmoor {
namespace {

CommandError error_from_gio(const GError& error) {
  if (error.domain != G_IO_ERROR) return CommandError{error_code::TRASH_UNAVAILABLE};
  switch (error.code) {
    case G_IO_ERROR_NOT_FOUND:
      return CommandError{error_code::NOT_FOUND};
    case G_IO_ERROR_PERMISSION_DENIED:
      return CommandError{error_code::ACCESS_DENIED};
    case G_IO_ERROR_BUSY:
      return CommandError{error_code::BUSY};
    case G_IO_ERROR_CANCELLED:
      return CommandError{error_code::CANCELLED};
    default:
      // No trash directory can be made or used for the item (no trash on
      // that volume, a read-only volume, a full disk...): nothing moved.
      return CommandError{error_code::TRASH_UNAVAILABLE};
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
  std::string folder =
      cut == std::string_view::npos ? std::string(".") : std::string(rest.substr(0, cut == 0 ? 1 : cut));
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

std::string read_mount_table() {
  std::ifstream in("/proc/self/mountinfo", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The item itself is the root of a mount (a mounted folder, a bind-mounted
// file), asked of the kernel directly.
bool is_mount_root(const std::string& item) {
  struct statx sx {};
  if (::statx(AT_FDCWD, item.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_TYPE, &sx) != 0) return false;
  return (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// Refuses an item with a mount at or below it, naming the mount.
std::optional<CommandError> refuse_mounts(const std::string& item, bool is_folder) {
  if (is_mount_root(item)) return CommandError{error_code::MOUNT_INSIDE + to_wire(item)};
  const std::string table = read_mount_table();
  // Without the mount table nothing proves a folder holds no mount.
  if (table.empty())
    return is_folder ? std::optional<CommandError>(CommandError{error_code::TRASH_UNAVAILABLE}) : std::nullopt;
  if (auto mount = mount_at_or_below(reachable_mount_points(parse_mountinfo(table)), item)) {
    return CommandError{error_code::MOUNT_INSIDE + to_wire(*mount)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<CommandError> recycle_path(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return CommandError{error_code::NOT_FOUND};
  // Relative paths would act on whatever the working folder happens to be.
  if (path.front() != '/') return CommandError{error_code::INVALID_PATH};
  int error = 0;
  std::optional<std::string> item = resolve_item(path, error);
  if (!item) return trash_error_from_errno(error);
  struct stat st {};
  if (::lstat(item->c_str(), &st) != 0) return trash_error_from_errno(errno);
  if (auto refused = refuse_mounts(*item, S_ISDIR(st.st_mode))) return refused;

  if (!name_fits_trash_records(*item)) {
    if (auto failed = trash_under_short_name(*item)) return failed;
  } else {
    gio::Object<GFile> file(g_file_new_for_path(item->c_str()));
    gio::ErrorSlot failure;
    if (!g_file_trash(file.get(), nullptr, failure.out()) || failure.failed()) {
      if (!failure.failed()) return CommandError{error_code::TRASH_UNAVAILABLE};
      // GIO still found the name too long (a Trash holding very many items
      // of that name, or a file system that lies about its limit): the
      // shorter name is the way in.
      if (!g_error_matches(failure.error.get(), G_IO_ERROR, G_IO_ERROR_FILENAME_TOO_LONG)) {
        return error_from_gio(*failure.error);
      }
      if (auto failed = trash_under_short_name(*item)) return failed;
    }
  }
  // A move that reports success while the item is still in place (something
  // recreated it, or a file system that only pretends) is not a success.
  if (exists_here(*item)) return CommandError{error_code::BUSY};
  return std::nullopt;
}

}  // namespace quillmoor
