#pragma once
// The walker's one window onto the file system: open a folder, read its whole
// listing into the tree's nodes, open a sub-folder of it. Each platform implements it in its own
// file (directory_listing_linux.cpp, directory_listing_win.cpp).
//
// A listing already applies the skip rule: symbolic links, junctions and
// mount points are left out, and so are "." and ".." and entries the system
// reports as errors. What remains is files (with their logical length and the
// space they take on disk) and sub-folders to descend into. Names are the file system's own spelling
// (Linux: the raw bytes), never altered for display.
//
// Threads: a Folder is opened by one task and then only read; it is shared
// (by reference count) with the tasks of its sub-folders until they have
// opened themselves, and closed when the last of them lets go.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/scan/hard_link_set.hpp"
#include "core/scan/node_arena.hpp"
#include "core/scan/scan_control.hpp"
#include "core/scan/scan_node.hpp"

namespace quillmoor::listing {

// An open folder (a descriptor on Linux, a path on Windows).
struct Folder;

struct FolderCloser {
  void operator()(Folder* folder) const noexcept;
};
using FolderPtr = std::unique_ptr<Folder, FolderCloser>;

// A sub-folder in a listing: where its stub sits among the listing's nodes,
// and the form of its name to open it with: keys[key_offset, +key_length).
// On Linux the same bytes as the name; on Windows the raw UTF-16 code units.
struct SubFolder {
  std::uint32_t index = 0;
  std::uint32_t key_offset = 0;
  std::uint32_t key_length = 0;
};

// How many entries a listing handles between two raises of the live
// counters: small enough that a folder of a million files moves them many
// times per progress report, large enough that the atomic additions cost
// nothing next to the listing itself.
inline constexpr std::size_t COUNTER_BATCH = 1024;

struct Listing {
  // The folder's entries as nodes in the arena given to read_listing, in
  // listing order: files complete with their length, sub-folders as folder
  // stubs without children. The names go straight into that arena, so a huge
  // folder's names are held once, where the tree keeps them.
  std::span<ScanNode> nodes;
  std::vector<SubFolder> folders;
  std::string keys;
  // Files and bytes among `nodes`.
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  // Where a listing may raise the scan's live counters while it works, so a
  // folder of a million files does not freeze them for seconds (null: not at
  // all). `counted` says whether this listing's files and bytes are already
  // in them, all of them, exactly once; otherwise the caller adds them.
  ScanControl* counters = nullptr;
  bool counted = false;
  // Called (when set) right after each raise of `counters`, from whichever
  // thread raised them, possibly from several at once: lets a check see the
  // counters move while a huge folder is still being listed.
  std::function<void()> counters_raised;
  // The walk's record of files with several names (null: none kept, every
  // name counts its file's disk space). Where the system reports link
  // counts, every name of such a file gets disk size 0 here and is handed
  // to the set, which charges the file to one name after the walk.
  HardLinkSet* hard_links = nullptr;
  // The file system could not report the space its files take, so their
  // lengths stand in for it (Windows: a volume without the batch folder
  // record; the listing fell back to the finds).
  bool disk_estimated = false;
  // Files whose data lives elsewhere until opened (cloud placeholders, files
  // moved to offline storage): counted at their length, with the space they
  // really take here, which is none while they are online-only. Never opened,
  // so never downloaded.
  std::uint64_t placeholders = 0;

  std::string_view key(const SubFolder& f) const { return std::string_view(keys).substr(f.key_offset, f.key_length); }
  void clear() {
    nodes = {};
    folders.clear();
    keys.clear();
    files = 0;
    bytes = 0;
    counted = false;
    disk_estimated = false;
    placeholders = 0;
  }
};

// Which mounted file system a folder belongs to.
struct MountIdentity {
  std::uint64_t dev = 0;     // the device number
  std::uint64_t mnt_id = 0;  // the mount id, when the system reports one
  bool has_mnt_id = false;
};

// Whether `child`, a folder met inside `parent`, is a mount point the walk
// must not enter. Only another mount counts: a folder on another device of
// the same mount (a btrfs subvolume or snapshot, an overlay's storage folder)
// is ordinary content and is scanned, while a bind mount of the same device
// is skipped. Without mount ids (older kernels) the device decides.
constexpr bool is_other_mount(const MountIdentity& parent, const MountIdentity& child) {
  if (parent.has_mnt_id && child.has_mnt_id) return parent.mnt_id != child.mnt_id;
  return parent.dev != child.dev;
}

enum class OpenStatus : std::uint8_t {
  opened,
  unreadable,      // missing, not a folder, access denied, ...
  skipped,         // became a link or a mount point since it was listed
  no_descriptors,  // the process or the system ran out of descriptors: try again later
};

struct Opened {
  FolderPtr folder;  // set only when `status` is `opened`
  OpenStatus status = OpenStatus::unreadable;
};

// Which folder an open folder is, to recognise it again.
struct FolderId {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  bool operator==(const FolderId&) const = default;
};

FolderId id_of(const Folder& folder);

// Opens the folder a scan starts from, following links (the user chose it).
Opened open_root(std::string_view path);

// Opens sub-folder `key` (a key from `parent`'s listing) without following
// links, and only when what was opened still lies on `parent`'s mount: a
// folder mounted over after it was listed is `skipped`, never entered.
Opened open_child(const Folder& parent, std::string_view key);

// Opens the folder that contains `folder` by going up from it, but only when
// that is still `expected` (the folder it was entered from, not one it has
// since been moved into); `unreadable` otherwise. Costs one step however
// deep the folder lies.
Opened open_parent(const Folder& folder, const FolderId& expected);

enum class ListStatus : std::uint8_t {
  complete,
  partial,     // some entries could not be read or measured; the rest stand
  unreadable,  // the listing could not even start
};

// Reads the folder's whole listing into `out` (cleared first), its names and
// nodes into `arena`.
ListStatus read_listing(Folder& folder, NodeArena& arena, Listing& out);

}  // namespace quillmoor::listing
