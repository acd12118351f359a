#pragma once
// The walk that removes a folder with everything in it, written against the
// few file-system calls it needs, so the rule that matters can be tested
// with a file system of the test's making: a link (a symbolic link, a
// junction, any reparse point) is removed itself and never entered. Used by
// the Windows removal (app/windows/tree_removal_win.cpp), whose system cannot
// make junctions under the test runner; it lives beside the interface rather
// than with that host so its tests run on every platform. Linux removes
// relative to open descriptors instead (app/linux/tree_removal_linux.cpp).
#include <filesystem>
#include <optional>
#include <vector>

namespace quillmoor {

using NativeString = std::filesystem::path::string_type;

enum class EntryKind : unsigned char { file, directory, file_link, directory_link };

struct RemovalEntry {
  NativeString name;
  EntryKind kind = EntryKind::file;
};

class RemovalFileSystem {
 public:
  virtual ~RemovalFileSystem() = default;
  // What `path` is, as itself (a link is not followed). Nothing when it
  // cannot be told; `missing` set when it does not exist.
  virtual std::optional<EntryKind> kind_of(const NativeString& path, bool& missing) = 0;
  // The entries of the folder `path` ("." and ".." left out). Nothing when
  // it cannot be read.
  virtual std::optional<std::vector<RemovalEntry>> list(const NativeString& path) = 0;
  // Removes a file or a file link.
  virtual bool remove_file(const NativeString& path) = 0;
  // Removes an empty folder or a folder link (the link, never its target).
  virtual bool remove_directory(const NativeString& path) = 0;
};

// Removes `path` with everything below it through `fs`. True when it no
// longer exists afterwards. Deeper trees than 128 levels are left in place.
bool remove_tree_with(RemovalFileSystem& fs, const NativeString& path);

}  // namespace quillmoor
