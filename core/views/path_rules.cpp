/*
 * Compares, joins and classifies paths as text under POSIX or Windows rules, and uses the results
 * to find or remove nodes in a scan tree. Paths are split into a prefix, a root flag and names;
 * two paths are related by comparing those parts, and the names left over are then followed down
 * the tree one child at a time. Nothing here asks the file system, so links and ".." are not
 * resolved.
 */
#include "core/views/path_rules.hpp"

#include <algorithm>

#include "core/base/drive_root.hpp"
#include "core/scan/app_state.hpp"
#include "core/scan/scan_node.hpp"

namespace quillmoor {
namespace {

// Under POSIX rules a backslash is an ordinary character of a name.
bool is_separator(char c, PathRules rules) { return c == '/' || (rules == PathRules::windows && c == '\\'); }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool is_drive_prefix(std::string_view path) { return path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':'; }

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// Repeated and trailing separators and "." vanish, while ".." stays as a name. With Windows rules
// "c:\a\.\b\" gives prefix "C:", a root and the names "a" and "b". The names are views into
// `path`, which must outlive them.
PathComponents split_path(std::string_view path, PathRules rules) {
  PathComponents out;
  std::string_view rest = path;
  if (rules == PathRules::windows && is_drive_prefix(rest)) {
    // Upper-casing the letter makes "c:" and "C:" compare equal; the names keep their case.
    out.prefix = {upper(rest[0]), ':'};
    rest.remove_prefix(2);
  }
  if (!rest.empty() && is_separator(rest.front(), rules)) out.has_root = true;
  while (!rest.empty()) {
    while (!rest.empty() && is_separator(rest.front(), rules)) rest.remove_prefix(1);
    std::size_t end = 0;
    while (end < rest.size() && !is_separator(rest[end], rules)) ++end;
    std::string_view name = rest.substr(0, end);
    rest.remove_prefix(end);
    if (!name.empty() && name != ".") out.names.push_back(name);
  }
  return out;
}

// Whole names are compared, so "/a" is a base of "/a/b" but not of "/ab". Equal paths give an
// empty list, unrelated ones nothing.
std::optional<std::vector<std::string_view>> relative_names(std::string_view base, std::string_view path,
                                                            PathRules rules) {
  PathComponents b = split_path(base, rules);
  PathComponents p = split_path(path, rules);
  // The length test must come before the comparison below, which reads as many names from `p` as
  // `b` has.
  if (b.prefix != p.prefix || b.has_root != p.has_root || b.names.size() > p.names.size()) return std::nullopt;
  if (!std::equal(b.names.begin(), b.names.end(), p.names.begin())) return std::nullopt;
  return std::vector<std::string_view>(p.names.begin() + static_cast<std::ptrdiff_t>(b.names.size()), p.names.end());
}

std::string join_path(std::string_view path, std::string_view name, PathRules rules) {
  std::string out(path);
  // A separator after a bare "C:" would change its meaning from the drive's current folder to its
  // root.
  const bool bare_drive = rules == PathRules::windows && path.size() == 2 && is_drive_prefix(path);
  if (!path.empty() && !is_separator(path.back(), rules) && !bare_drive) {
    out += rules == PathRules::windows ? '\\' : '/';
  }
  out += name;
  return out;
}

namespace {

// The first child named exactly `name`, or nothing. Linear: no index is kept
// per folder, and lookups walk one path, not the tree.
template <class Node>
Node* find_child(Node& node, std::string_view name) {
  auto children = node.children();
  auto it = std::find_if(children.begin(), children.end(), [&](const ScanNode& c) { return c.name() == name; });
  return it == children.end() ? nullptr : &*it;
}

}  // namespace

bool is_absolute(std::string_view path, PathRules rules) {
  if (rules == PathRules::posix) return !path.empty() && path.front() == '/';
  // "C:Name" fails here because it depends on the drive's current folder.
  if (path.size() >= 3 && is_drive_prefix(path) && is_separator(path[2], rules)) return true;
  // "\\server\share" (and the "\\?\" forms, which start the same way).
  return path.size() >= 3 && is_separator(path[0], rules) && is_separator(path[1], rules) &&
         !is_separator(path[2], rules);
}

std::string with_drive_root(std::string_view path, PathRules rules) {
  return rules == PathRules::windows ? with_windows_drive_root(path) : std::string(path);
}

std::optional<std::string> extended_length_form(std::string_view path) {
  constexpr PathRules RULES = PathRules::windows;
  const bool device_form = path.size() >= 4 && is_separator(path[0], RULES) && is_separator(path[1], RULES) &&
                           (path[2] == '?' || path[2] == '.') && is_separator(path[3], RULES);
  // Returned before splitting, which would otherwise take the "?" or "." for part of an ordinary
  // network path.
  if (device_form) return std::string(path);
  if (!is_absolute(path, RULES)) return std::nullopt;
  PathComponents parts = split_path(path, RULES);
  // Windows does not resolve ".." in an extended-length path, so it cannot be passed on.
  if (std::find(parts.names.begin(), parts.names.end(), "..") != parts.names.end()) return std::nullopt;
  std::string out;
  if (!parts.prefix.empty()) {
    out = "\\\\?\\" + parts.prefix + "\\";
  } else {
    // UNC: the server and the share are the first two names; both must be
    // there for the path to name a place.
    if (parts.names.size() < 2) return std::nullopt;
    // "\\server\share\x" becomes "\\?\UNC\server\share\x".
    out = "\\\\?\\UNC\\";
  }
  for (std::size_t i = 0; i < parts.names.size(); ++i) {
    if (i > 0) out += '\\';
    out += parts.names[i];
  }
  return out;
}

// An empty list of names yields the root itself. The returned node points into `result`, so it is
// valid only while that tree lives unchanged.
std::optional<LocatedNode> locate_folder(const ScanResult& result, const NativePath& path, PathRules rules) {
  auto names = relative_names(result.root_path.bytes(), path.bytes(), rules);
  if (!names) return std::nullopt;
  LocatedNode found{&result.root(), result.root_path};
  std::string found_path = result.root_path.bytes();
  for (std::string_view name : *names) {
    const ScanNode* child = find_child(*found.node, name);
    if (child == nullptr) return std::nullopt;
    found.node = child;
    // Rebuilt from the stored root and node names, the path loses any extra separators or "." in
    // the request.
    found_path = join_path(found_path, child->name(), rules);
  }
  found.path = NativePath(std::move(found_path));
  return found;
}

// Returns the file size removed, or 0 when nothing matched; 0 can also mean that an empty item was
// removed. `node` itself is never removed.
std::uint64_t remove_path(ScanNode& node, const NativePath& node_path, const NativePath& target, PathRules rules) {
  auto names = relative_names(node_path.bytes(), target.bytes(), rules);
  if (!names || names->empty()) return 0;
  // Down the path first, remembering the folders passed; only a complete
  // match changes anything. Iterative, so a very deep tree costs no stack.
  std::vector<ScanNode*> chain{&node};
  for (std::size_t i = 0; i + 1 < names->size(); ++i) {
    ScanNode* child = find_child(*chain.back(), (*names)[i]);
    if (child == nullptr) return 0;
    chain.push_back(child);
  }
  ScanNode& parent = *chain.back();
  ScanNode* target_node = find_child(parent, names->back());
  if (target_node == nullptr) return 0;
  // Both sizes are read before the erase, which leaves `target_node` unusable.
  const std::uint64_t removed = target_node->size();
  const std::uint64_t removed_disk = target_node->disk_size();
  // The pointer difference is the child's index, as the children lie contiguously.
  parent.erase_child(static_cast<std::size_t>(target_node - parent.children().data()));
  for (ScanNode* folder : chain) {
    // Every folder from `node` down to the parent shrinks, stopping at 0 instead of wrapping: 100
    // less 30 leaves 70, 20 less 30 leaves 0. Folders above `node` are not touched.
    folder->set_size(folder->size() > removed ? folder->size() - removed : 0);
    folder->set_disk_size(folder->disk_size() > removed_disk ? folder->disk_size() - removed_disk : 0);
  }
  return removed;
}

}  // namespace quillmoor
