#include "core/desktop/trash_short_name_linux.hpp"
#include "core/base/error_codes.hpp"

#include <fcntl.h>
#include <gio/gunixmounts.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "core/base/unique_fd.hpp"
#include "core/desktop/gio_handles_linux.hpp"

namespace quillmoor {
namespace {

constexpr std::string_view RECORD_SUFFIX = ".trashinfo";
// GIO writes a record through a temporary file named after it plus
// ".XXXXXX"; when that name is too long the write fails unnoticed and the
// item is trashed with an empty record that cannot restore it.
constexpr std::size_t GIO_TEMPORARY_SUFFIX = 7;
// GIO's retries insert ".N" into a taken name; room for up to ".99999".
constexpr std::size_t GIO_NUMBERING_ROOM = 6;
// An extension longer than this is more likely part of the name than a type.
constexpr std::size_t LONGEST_KEPT_EXTENSION = 16;
// Below this a shortened name would be mostly tag: the volume is too odd to trust.
constexpr std::size_t SHORTEST_USEFUL_NAME = 16;
constexpr unsigned MOST_ATTEMPTS = 10000;

// Removes a record this move created unless the move went through: a record
// without its item would show a ghost entry in the Trash.
class RecordClaim {
 public:
  RecordClaim(int folder_fd, std::string name) : folder_fd_(folder_fd), name_(std::move(name)) {}
  RecordClaim(const RecordClaim&) = delete;
  RecordClaim& operator=(const RecordClaim&) = delete;
  ~RecordClaim() {
    if (!kept_) ::unlinkat(folder_fd_, name_.c_str(), 0);
  }
  void keep() { kept_ = true; }

 private:
  int folder_fd_;
  std::string name_;
  bool kept_ = false;
};

struct MountEntryFree {
  void operator()(GUnixMountEntry* entry) const noexcept { g_unix_mount_free(entry); }
};
struct MountPointFree {
  void operator()(GUnixMountPoint* point) const noexcept { g_unix_mount_point_free(point); }
};

CommandError unavailable() { return CommandError{error_code::TRASH_UNAVAILABLE}; }

std::string parent_of(std::string_view path) {
  const std::size_t cut = path.rfind('/');
  if (cut == std::string_view::npos || cut == 0) return "/";
  return std::string(path.substr(0, cut));
}

// The top folder of the file system that holds `folder`, found the way GIO
// finds it: upwards while the device stays the same.
std::optional<std::string> volume_top(std::string folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return std::nullopt;
  const dev_t device = st.st_dev;
  while (folder != "/") {
    std::string up = parent_of(folder);
    if (::lstat(up.c_str(), &st) != 0 || st.st_dev != device) break;
    folder = std::move(up);
  }
  return folder;
}

// GIO keeps no Trash where the top is no mount of its own, on the system's
// internal mounts (a Trash on /run or /tmp would be lost at the next boot),
// nor on a mount whose options ask for none.
bool volume_refuses_trash(const std::string& top) {
  std::unique_ptr<GUnixMountEntry, MountEntryFree> mount(g_unix_mount_at(top.c_str(), nullptr));
  if (!mount || g_unix_mount_is_system_internal(mount.get())) return true;
  const char* options = g_unix_mount_get_options(mount.get());
  std::unique_ptr<GUnixMountPoint, MountPointFree> configured;
  if (options == nullptr) {
    configured.reset(g_unix_mount_point_at(top.c_str(), nullptr));
    if (configured) options = g_unix_mount_point_get_options(configured.get());
  }
  return options != nullptr && std::strstr(options, "x-gvfs-notrash") != nullptr;
}

bool owned_folder(const struct stat& st, uid_t uid) { return S_ISDIR(st.st_mode) && st.st_uid == uid; }

struct TrashPlace {
  std::string folder;  // holds info/ and files/
  std::string top;     // the volume a relative Path= starts from; empty for the home Trash
};

// The Trash GIO would take for an item of `folder` on `item_device`, created
// where GIO would create it.
std::optional<CommandError> find_trash(const std::string& folder, dev_t item_device, TrashPlace& place) {
  struct stat st {};
  // GIO gives up when the home folder is missing; so does this.
  if (::stat(g_get_home_dir(), &st) != 0) return unavailable();
  if (st.st_dev == item_device) {
    place.folder = std::string(g_get_user_data_dir()) + "/Trash";
    if (g_mkdir_with_parents(place.folder.c_str(), 0700) != 0) return unavailable();
    return std::nullopt;
  }

  std::optional<std::string> top = volume_top(folder);
  if (!top || volume_refuses_trash(*top)) return unavailable();
  place.top = *top;
  const std::string base = *top == "/" ? std::string() : *top;
  const uid_t uid = ::geteuid();

  // An administrator's shared $top/.Trash counts only when it is a sticky
  // folder and no link, so no user can redirect another user's Trash.
  const std::string shared = base + "/.Trash";
  if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0) {
    std::string mine = shared + "/" + std::to_string(uid);
    const bool usable = ::lstat(mine.c_str(), &st) == 0 ? owned_folder(st, uid) : ::mkdir(mine.c_str(), 0700) == 0;
    if (usable) {
      place.folder = std::move(mine);
      return std::nullopt;
    }
  }

  std::string own = base + "/.Trash-" + std::to_string(uid);
  bool made = false;
  if (::lstat(own.c_str(), &st) != 0) {
    if (::mkdir(own.c_str(), 0700) != 0 || ::lstat(own.c_str(), &st) != 0) return unavailable();
    made = true;
  }
  if (!owned_folder(st, uid)) {
    // A file system that cannot record owners (FAT) cannot keep a private
    // Trash; the empty folder just made goes again.
    if (made) ::rmdir(own.c_str());
    return unavailable();
  }
  place.folder = std::move(own);
  return std::nullopt;
}

// The record a desktop restores from. The home Trash names the original by
// its absolute path; a volume's Trash relative to the volume's top, so the
// item can go back even when the volume is mounted elsewhere later.
std::string trash_record(const std::string& item, const TrashPlace& place) {
  std::string original = item;
  if (!place.top.empty()) {
    if (place.top == "/") {
      original = item.substr(1);
    } else if (item.size() > place.top.size() + 1 && item.starts_with(place.top) && item[place.top.size()] == '/') {
      original = item.substr(place.top.size() + 1);
    }
  }
  gio::Chars escaped(g_uri_escape_string(original.c_str(), "/", FALSE));
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char when[32] = {};
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &local);
  return std::string("[Trash Info]\nPath=") + escaped.get() + "\nDeletionDate=" + when + "\n";
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// renameat2 that never replaces what is already at `to`; 0 or the errno.
int rename_without_replacing(int from_fd, const std::string& from, int to_fd, const std::string& to) {
  if (::renameat2(from_fd, from.c_str(), to_fd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return errno;
  // Some file systems do not offer the no-replace rename. The slot is ours
  // through its record, so a plain rename after a check is as safe as GIO.
  struct stat st {};
  if (::fstatat(to_fd, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(from_fd, from.c_str(), to_fd, to.c_str()) == 0 ? 0 : errno;
}

// One of the Trash's two folders, made if missing, opened without following a
// link (someone who could write there could otherwise point it elsewhere).
UniqueFd open_trash_part(int trash_fd, const char* part) {
  if (::mkdirat(trash_fd, part, 0700) != 0 && errno != EEXIST) return UniqueFd();
  return UniqueFd(::openat(trash_fd, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

CommandError trash_error_from_errno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return CommandError{error_code::NOT_FOUND};
    case EACCES:
    case EPERM:
      return CommandError{error_code::ACCESS_DENIED};
    case EBUSY:
      return CommandError{error_code::BUSY};
    default:
      return unavailable();
  }
}

std::string shortened_trash_name(std::string_view name, std::size_t limit, unsigned attempt) {
  const std::string tag = "~" + std::to_string(attempt);
  std::string_view extension;
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0 && name.size() - dot <= LONGEST_KEPT_EXTENSION) {
    extension = name.substr(dot);
  }
  if (tag.size() + extension.size() >= limit) extension = {};
  const std::size_t stem = name.size() - extension.size();
  std::size_t keep = std::min(stem, limit > tag.size() + extension.size() ? limit - tag.size() - extension.size() : 0);
  // Back to the start of a UTF-8 sequence, so a readable name stays readable.
  for (int step = 0; step < 3 && keep > 0 && keep < stem && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80;
       ++step) {
    --keep;
  }
  return std::string(name.substr(0, keep)) + tag + std::string(extension);
}

std::optional<CommandError> trash_entry(int parent_fd, const std::string& parent_path, const std::string& name,
                                        const struct stat& seen) {
  TrashPlace place;
  if (auto failed = find_trash(parent_path, seen.st_dev, place)) return failed;
  // A volume's Trash is never taken through a link (another user could have
  // placed one); the home Trash may be one, as the user's own choice.
  const int follow = place.top.empty() ? 0 : O_NOFOLLOW;
  UniqueFd trash(::open(place.folder.c_str(), O_RDONLY | O_DIRECTORY | follow | O_CLOEXEC));
  struct stat trash_st {};
  if (!trash.valid() || ::fstat(trash.get(), &trash_st) != 0 || trash_st.st_uid != ::geteuid()) return unavailable();
  UniqueFd info = open_trash_part(trash.get(), "info");
  UniqueFd files = open_trash_part(trash.get(), "files");
  if (!info.valid() || !files.valid()) return unavailable();

  long longest = ::fpathconf(info.get(), _PC_NAME_MAX);
  if (longest <= 0) longest = NAME_MAX;
  // The records stay within what GIO itself writes safely, so any tool that
  // rewrites them the way GIO does can.
  const std::size_t overhead = RECORD_SUFFIX.size() + GIO_TEMPORARY_SUFFIX + GIO_NUMBERING_ROOM;
  if (static_cast<std::size_t>(longest) < overhead + SHORTEST_USEFUL_NAME)
    return CommandError{error_code::NAME_TOO_LONG};
  const std::size_t limit = static_cast<std::size_t>(longest) - overhead;

  const std::string item = parent_path == "/" ? "/" + name : parent_path + "/" + name;
  const std::string record = trash_record(item, place);
  // The item's own name first, as GIO would take it, when it leaves room
  // for the records; then shortened numbered names.
  for (unsigned attempt = name.size() <= limit ? 0 : 1; attempt <= MOST_ATTEMPTS; ++attempt) {
    const std::string slot = attempt == 0 ? name : shortened_trash_name(name, limit, attempt);
    const std::string record_name = slot + std::string(RECORD_SUFFIX);
    // The record first, created exclusively: it claims the slot against GIO
    // and every other trasher, and says where the item came from before the
    // item is there to be seen.
    UniqueFd fd(::openat(info.get(), record_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) {
      if (errno == EEXIST) continue;
      return errno == ENAMETOOLONG ? CommandError{error_code::NAME_TOO_LONG} : unavailable();
    }
    RecordClaim claim(info.get(), record_name);
    // Closed here, not at the end of the scope, so a failing close is seen.
    if (!write_all(fd.get(), record) || ::fsync(fd.get()) != 0 || !fd.close()) return unavailable();

    // Then the item, in one rename from its folder's descriptor: never a
    // copy and a delete, so it is either still in place or whole in the
    // Trash, and never an item reached through a link.
    const int error = rename_without_replacing(parent_fd, name, files.get(), slot);
    if (error == EEXIST) continue;  // an orphan in files/ holds the name; take the next
    if (error == ENAMETOOLONG) return CommandError{error_code::NAME_TOO_LONG};
    if (error == EXDEV) return unavailable();  // same device, different mount: the Trash is not reachable
    if (error != 0) return trash_error_from_errno(error);

    // The entry could have been replaced between the caller's check and the
    // rename: what moved must be what was checked, or it goes back.
    struct stat moved {};
    if (::fstatat(files.get(), slot.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 && !same_file(moved, seen)) {
      // Back only with the kernel's no-replace rename: a check and a plain
      // rename could land on a file made there meanwhile.
      if (::renameat2(files.get(), slot.c_str(), parent_fd, name.c_str(), RENAME_NOREPLACE) == 0) {
        return CommandError{error_code::CHANGED};
      }
      // It cannot go back (its place was taken again): it stays restorable
      // from the Trash, under the record just written, and the item the
      // user confirmed was still not the one moved.
      claim.keep();
      return CommandError{error_code::CHANGED};
    }
    claim.keep();
    return std::nullopt;
  }
  return unavailable();
}

}  // namespace quillmoor
