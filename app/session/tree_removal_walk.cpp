#include "app/session/tree_removal_walk.hpp"

namespace quillmoor {
namespace {

// Deeper trees than this are left in place rather than risk the stack; no
// webview cache comes near it.
constexpr int MAX_DEPTH = 128;

bool remove_entry(RemovalFileSystem& fs, const NativeString& path, EntryKind kind, int depth) {
  switch (kind) {
    case EntryKind::file:
    case EntryKind::file_link:
      return fs.remove_file(path);
    case EntryKind::directory_link:
      return fs.remove_directory(path);
    case EntryKind::directory:
      break;
  }
  if (depth >= MAX_DEPTH) return false;
  // What cannot be removed stays; the rest still goes.
  if (auto entries = fs.list(path)) {
    NativeString child = path;
    if (child.empty() || child.back() != std::filesystem::path::preferred_separator) {
      child += std::filesystem::path::preferred_separator;
    }
    const std::size_t base = child.size();
    for (const RemovalEntry& entry : *entries) {
      child.resize(base);
      child += entry.name;
      remove_entry(fs, child, entry.kind, depth + 1);
    }
  }
  return fs.remove_directory(path);
}

}  // namespace

bool remove_tree_with(RemovalFileSystem& fs, const NativeString& path) {
  bool missing = false;
  const std::optional<EntryKind> kind = fs.kind_of(path, missing);
  if (!kind) return missing;
  return remove_entry(fs, path, *kind, 0);
}

}  // namespace quillmoor
