#pragma once
// A whole scan tree: its root node and the arena that holds every name and
// children array below it. Moving a tree moves ownership of its blocks; node
// pointers stay valid because the blocks themselves never move.
#include <string_view>

#include "core/scan/node_arena.hpp"
#include "core/scan/scan_node.hpp"

namespace quillmoor {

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
  void rename_root(std::string_view name) { root_.set_name(arena_.copy_name(name)); }

 private:
  ScanNode root_;
  NodeArena arena_;
};

}  // namespace quillmoor
