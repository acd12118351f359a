#pragma once
// A whole scan tree: its root node and the arena that holds every name and
// children array below it. Moving a tree moves ownership of its blocks; node
// pointers stay valid because the blocks themselves never move.
//
// Beside the nodes the tree keeps what a scan knew of a few entries only:
// the identity of files with several names (hard links), which folders
// could not be read and which had their files' disk space estimated. Such entries are rare, so they live in side tables
// instead of growing every node. An entry is found by the address of its
// name, which stays put while arrays are sorted or entries erased.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "core/scan/node_arena.hpp"
#include "core/scan/scan_node.hpp"

namespace quillmoor {

// A file with more than one name. Its disk size is charged to one of its
// names only (the first in path order); the others show none.
struct LinkedFile {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::uint64_t nlink = 0;
  std::uint64_t disk_size = 0;  // the file's own, whichever name carries it
  bool operator==(const LinkedFile&) const = default;
};

// Linked files by the address of each name, sorted by it.
using LinkedFiles = std::vector<std::pair<const char*, LinkedFile>>;

class ScanTree {
 public:
  ScanTree() : root_(ScanNode::folder({})) {}
  ScanTree(ScanNode root, NodeArena arena) : root_(root), arena_(std::move(arena)) {}
  ScanTree(ScanTree&&) noexcept = default;
  ScanTree& operator=(ScanTree&&) noexcept = default;

  ScanNode& root() { return root_; }
  const ScanNode& root() const { return root_; }
  NodeArena& arena() { return arena_; }

  // Gives the root a new name, stored in this tree's arena.
  void rename_root(std::string_view name);

  // Null for a file with one name (or a folder).
  const LinkedFile* linked_file(const ScanNode& file) const;
  bool is_unreadable(const ScanNode& folder) const;
  std::size_t unreadable_count() const { return unreadable_.size(); }
  bool is_disk_estimated(const ScanNode& folder) const;
  std::size_t disk_estimated_count() const { return disk_estimated_.size(); }

  // `files` need not be sorted.
  void set_linked_files(LinkedFiles files);
  // Folders of this tree that could not be (wholly) read; any order.
  void set_unreadable(std::vector<const char*> folders);
  // Folders of this tree whose files' lengths stand in for their disk
  // space; any order.
  void set_disk_estimated(std::vector<const char*> folders);

 private:
  ScanNode root_;
  NodeArena arena_;
  LinkedFiles linked_;
  std::vector<const char*> unreadable_;      // sorted
  std::vector<const char*> disk_estimated_;  // sorted
};

}  // namespace quillmoor
