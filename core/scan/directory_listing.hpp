#pragma once
// The walker's one window onto the file system: open a folder, read its whole
// listing, open a sub-folder of it. Each platform implements it in its own
// file (directory_listing_linux.cpp, directory_listing_win.cpp).
//
// A listing already applies the skip rule: symbolic links, junctions and
// mount points are left out, and so are "." and ".." and entries the system
// reports as errors. What remains is files (with their logical length) and
// sub-folders to descend into.
//
// Threads: a Folder is opened by one task and then only read; it is shared
// (by reference count) with the tasks of its sub-folders until they have
// opened themselves, and closed when the last of them lets go.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::listing {

// An open folder (a descriptor on Linux, a path on Windows).
struct Folder;

struct FolderCloser {
  void operator()(Folder* folder) const noexcept;
};
using FolderPtr = std::unique_ptr<Folder, FolderCloser>;

struct Entry {
  // The name as UTF-8 for the tree: text[name_offset, +name_length).
  std::uint32_t name_offset = 0;
  std::uint32_t name_length = 0;
  // The platform's own form of the name, to open a sub-folder with:
  // text[key_offset, +key_length). Equal to the name range when the name
  // was valid text already.
  std::uint32_t key_offset = 0;
  std::uint32_t key_length = 0;
  std::uint64_t size = 0;  // a file's logical length; 0 for folders
  bool is_dir = false;
};

struct Listing {
  std::vector<Entry> entries;
  std::string text;

  std::string_view name(const Entry& e) const { return std::string_view(text).substr(e.name_offset, e.name_length); }
  std::string_view key(const Entry& e) const { return std::string_view(text).substr(e.key_offset, e.key_length); }
  void clear() {
    entries.clear();
    text.clear();
  }
};

// Opens the folder a scan starts from, following links (the user chose it).
// Null when it cannot be opened as a folder.
FolderPtr open_root(std::string_view path_utf8);

// Opens sub-folder `key` (a key from `parent`'s listing) without following
// links. Null when it cannot be opened.
FolderPtr open_child(const Folder& parent, std::string_view key);

// Reads the folder's whole listing into `out` (cleared first). False when the
// listing could not even start: the folder then counts as unreadable. A
// listing that fails part-way keeps the entries read so far and returns true.
bool read_listing(Folder& folder, Listing& out);

}  // namespace quillmoor::listing
