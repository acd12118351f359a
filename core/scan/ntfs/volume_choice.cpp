#include "core/scan/ntfs/volume_choice.hpp"

#include <cstddef>
#include <vector>

namespace quillmoor::ntfs {
namespace {

constexpr std::string_view EXTENDED_PREFIX = "\\\\?\\";
constexpr std::string_view DEVICE_PREFIX = "\\\\.\\";

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Names outside ASCII are left as they are: a mount spelt with other
// letters than the root is then simply no match, and the walk runs.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

bool plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // A ':' names a stream of the file rather than a folder; '/' is another
  // separator to the system but not to the path's split here.
  return name.find_first_of(std::string_view(":/\0", 3)) == std::string_view::npos;
}

// "X:\a\b" (or its extended form) as the drive letter and its names; a
// trailing separator is allowed. Nothing for any other form.
struct DrivePath {
  char drive = 0;
  std::vector<std::string_view> names;
};

std::optional<DrivePath> split_drive_path(std::string_view path) {
  if (path.starts_with(EXTENDED_PREFIX)) path.remove_prefix(EXTENDED_PREFIX.size());
  if (path.size() < 3 || !is_letter(path[0]) || path[1] != ':' || path[2] != '\\') return std::nullopt;
  DrivePath out{ascii_upper(path[0]), {}};
  std::string_view rest = path.substr(3);
  if (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\\');
    const std::string_view name = rest.substr(0, end);
    if (!plain_name(name)) return std::nullopt;
    out.names.push_back(name);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
    if (rest.empty()) return std::nullopt;  // "a\\" or a doubled separator
  }
  return out;
}

std::string join(char drive, const std::vector<std::string_view>& names, std::size_t count) {
  std::string out{drive, ':', '\\'};
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += '\\';
    out += names[i];
  }
  return out;
}

}  // namespace

bool is_volume_device(std::string_view path) {
  if (!path.starts_with(EXTENDED_PREFIX) && !path.starts_with(DEVICE_PREFIX)) return false;
  path.remove_prefix(4);
  if (path.size() == 2) return is_letter(path[0]) && path[1] == ':';
  // Volume{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}
  constexpr std::string_view head = "Volume{";
  if (path.size() != head.size() + 37 || !path.starts_with(head) || path.back() != '}') return false;
  const std::string_view guid = path.substr(head.size(), 36);
  for (std::size_t i = 0; i < guid.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? guid[i] != '-' : !is_hex(guid[i])) return false;
  }
  return true;
}

std::optional<VolumeChoice> choose_volume_with(std::string_view scan_root, VolumeQueries& queries) {
  const std::optional<DrivePath> root = split_drive_path(scan_root);
  if (!root) return std::nullopt;
  const std::string plain_root = join(root->drive, root->names, root->names.size());
  // The drive letter first, which the system answers from its own tables:
  // a network or removable drive is never asked about its paths, which
  // could mean waiting on a server.
  if (!queries.fixed(join(root->drive, root->names, 0))) return std::nullopt;

  const std::optional<std::string> mount_text = queries.mount_of(plain_root);
  if (!mount_text) return std::nullopt;
  const std::optional<DrivePath> mount = split_drive_path(*mount_text);
  // The root must lie on the mount the system named, name by name: a
  // substituted drive or a path through a link can report a mount the
  // root does not start with, and its folder inside would be a guess.
  if (!mount || mount->drive != root->drive || mount->names.size() > root->names.size()) return std::nullopt;
  for (std::size_t i = 0; i < mount->names.size(); ++i) {
    if (!same_name(mount->names[i], root->names[i])) return std::nullopt;
  }
  const std::string plain_mount =
      join(root->drive, root->names, mount->names.size()) + (mount->names.empty() ? "" : "\\");

  if (!queries.fixed(plain_mount) || queries.file_system(plain_mount) != "NTFS") return std::nullopt;
  std::optional<std::string> volume = queries.volume_name(plain_mount);
  if (!volume || !volume->ends_with('\\')) return std::nullopt;
  volume->pop_back();
  if (!is_volume_device(*volume) || volume->size() == 6) return std::nullopt;  // a GUID name, never a letter

  // Every folder below the mount, the scan root included, checked from the
  // top down: the first link or missing folder sends the scan to the walk.
  std::string inside;
  for (std::size_t i = mount->names.size(); i < root->names.size(); ++i) {
    if (!queries.plain_folder(join(root->drive, root->names, i + 1))) return std::nullopt;
    if (!inside.empty()) inside += '\\';
    inside += root->names[i];
  }
  return VolumeChoice{NativePath(std::move(*volume)), std::move(inside)};
}

}  // namespace quillmoor::ntfs
