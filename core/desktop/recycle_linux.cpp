// Linux: the item goes to the freedesktop.org Trash the way GIO's
// g_file_trash would send it (the home trash for the home's file system, a
// per-volume Trash elsewhere, a .trashinfo with the original path and the
// deletion date), so any desktop can restore it; the move itself is our own
// (trash_short_name_linux.hpp) so that it acts on the entry of a folder
// reached without following links, never on a path resolved again. When no
// Trash can take the item it stays where it is.
//
// A folder with a file system mounted at or below it is never moved: the
// rename would carry the mounted file system into the Trash, and emptying the
// Trash would then destroy another file system's data.
//
// Threads: called on a blocking worker; several moves may run at once, each
// with descriptors of its own.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <span>
#include <sstream>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/native_text.hpp"
#include "core/base/error_codes.hpp"
#include "core/desktop/item_walk_linux.hpp"
#include "core/desktop/mount_table.hpp"
#include "core/desktop/recycle.hpp"
#include "core/desktop/trash_short_name_linux.hpp"

namespace quillmoor {
namespace {

std::string read_mount_table() {
  std::ifstream in("/proc/self/mountinfo", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The item itself is the root of a mount (a mounted folder, a bind-mounted
// file), asked of the kernel directly.
bool is_mount_root(int parent_fd, const std::string& name) {
  struct statx sx {};
  if (::statx(parent_fd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_TYPE, &sx) !=
      0)
    return false;
  return (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// Refuses an item with a mount at or below it, naming the mount.
std::optional<CommandError> refuse_mounts(int parent_fd, const std::string& name, const std::string& item,
                                          bool is_folder) {
  if (is_mount_root(parent_fd, name)) return CommandError{error_code::MOUNT_INSIDE + to_wire(item)};
  const std::string table = read_mount_table();
  // Without the mount table nothing proves a folder holds no mount.
  if (table.empty())
    return is_folder ? std::optional<CommandError>(CommandError{error_code::TRASH_UNAVAILABLE}) : std::nullopt;
  if (auto mount = mount_at_or_below(reachable_mount_points(parse_mountinfo(table)), item)) {
    return CommandError{error_code::MOUNT_INSIDE + to_wire(*mount)};
  }
  return std::nullopt;
}

// Moves the entry `name` of `parent_fd` after checking it is of `kind` and
// holds no mount.
std::optional<CommandError> trash_checked_entry(int parent_fd, const std::string& name, ItemKind kind) {
  struct stat st {};
  if (auto refused = check_entry(parent_fd, name, kind, st)) return refused;
  // The folder's path as the kernel has it: the mount table speaks in those
  // paths, and the Trash's record names the item by it.
  std::optional<std::string> parent_path = path_of_descriptor(parent_fd);
  if (!parent_path) return CommandError{error_code::TRASH_UNAVAILABLE};
  const std::string item = *parent_path == "/" ? "/" + name : *parent_path + "/" + name;
  if (auto refused = refuse_mounts(parent_fd, name, item, S_ISDIR(st.st_mode))) return refused;
  if (auto failed = trash_entry(parent_fd, *parent_path, name, st)) return failed;
  // A move that reports success while the item itself is still in place (a
  // file system that only pretends) is not a success. Something new under
  // the name (a log reopened at once) is not the item: it moved, and the
  // tree must lose it, or a retry would take the newcomer.
  struct stat after {};
  if (::fstatat(parent_fd, name.c_str(), &after, AT_SYMLINK_NOFOLLOW) == 0 && after.st_dev == st.st_dev &&
      after.st_ino == st.st_ino) {
    return CommandError{error_code::BUSY};
  }
  return std::nullopt;
}

std::optional<CommandError> trash_below(const std::string& root, std::span<const std::string> names, ItemKind kind) {
  if (names.empty()) return CommandError{error_code::INVALID_PATH};
  auto root_fd = open_walk_root(root);
  if (auto* failed = std::get_if<CommandError>(&root_fd)) return *failed;
  auto parent = open_folders_beneath(std::get<UniqueFd>(root_fd).get(), names.first(names.size() - 1));
  if (auto* failed = std::get_if<CommandError>(&parent)) return *failed;
  return trash_checked_entry(std::get<UniqueFd>(parent).get(), names.back(), kind);
}

}  // namespace

std::optional<CommandError> recycle_path(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return CommandError{error_code::NOT_FOUND};
  // Relative paths would act on whatever the working folder happens to be.
  if (path.front() != '/') return CommandError{error_code::INVALID_PATH};
  std::vector<std::string> names;
  for (std::string_view name : split_path(path, PathRules::posix).names) {
    // "a/b/.." is "a" as text but not to the kernel when b is a link: no
    // path through ".." is taken at all.
    if (name == "..") return CommandError{error_code::INVALID_PATH};
    names.emplace_back(name);
  }
  return trash_below("/", names, ItemKind::any_kind);
}

std::optional<CommandError> recycle_scanned_item(const ScannedItem& item) {
  return trash_below(item.root.bytes(), item.names, item.is_folder ? ItemKind::folder : ItemKind::file);
}

}  // namespace quillmoor
