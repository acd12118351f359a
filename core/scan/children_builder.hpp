#pragma once
// Collects a folder's nodes while it is being listed, before their number is
// known, and hands them over as a children array of exactly that length.
//
// The nodes are written where they will stay whenever the folder is large:
// the first few thousand wait in a small per-thread buffer, and a folder that
// outgrows it moves into an array of its own in the arena, which then grows
// in place. So a folder of a million entries never holds its nodes twice.
//
// Not thread-safe: a builder belongs to the thread listing its folder; other
// threads may write the nodes of `nodes()` (each its own) while that thread
// waits for them.
#include <cstddef>
#include <span>
#include <vector>

#include "core/scan/node_arena.hpp"
#include "core/scan/scan_node.hpp"

namespace quillmoor {

class ChildrenBuilder {
 public:
  explicit ChildrenBuilder(NodeArena& arena);
  ChildrenBuilder(const ChildrenBuilder&) = delete;
  ChildrenBuilder& operator=(const ChildrenBuilder&) = delete;
  ~ChildrenBuilder();

  void push_back(const ScanNode& node);
  std::size_t size() const { return size_; }
  // The nodes so far, to work on in place; valid until the next push_back.
  std::span<ScanNode> nodes() { return (own_.empty() ? std::span<ScanNode>(staging_) : own_).first(size_); }
  // The first `count` nodes as a children array of that length in the arena
  // (what NodeArena::new_children gives); nothing can be added afterwards.
  std::span<ScanNode> finish(std::size_t count);

 private:
  NodeArena& arena_;
  std::vector<ScanNode>& staging_;  // this thread's buffer, while the folder fits in it
  std::span<ScanNode> own_;         // the folder's own array, once it has one
  std::size_t size_ = 0;
  bool finished_ = false;
};

}  // namespace quillmoor
