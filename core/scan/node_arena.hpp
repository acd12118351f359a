#pragma once
// Storage for a scan tree's names and children arrays: a bump allocator over
// large blocks, so a tree of millions of nodes costs a few hundred mallocs
// instead of millions, and freeing the tree is freeing its blocks.
//
// Not thread-safe: during a walk every worker fills an arena of its own, and
// the finished arenas are merged into the tree's with `absorb`.
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/scan/scan_node.hpp"

namespace quillmoor {

class NodeArena {
 public:
  NodeArena() = default;
  NodeArena(NodeArena&&) noexcept = default;
  NodeArena& operator=(NodeArena&&) noexcept = default;
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;

  // Copies `name` into the arena, followed by a NUL (as nodes want it); the
  // view stays valid as long as the arena.
  std::string_view copy_name(std::string_view name);
  // An array of `count` default nodes behind the header a folder keeps its
  // length in (ScanNode::set_children), owned by the arena.
  std::span<ScanNode> new_children(std::size_t count);
  // A children array like new_children's, in a block of its own whose
  // length may still change (resize_own_children): for a folder whose
  // length is not known until it has been listed. Its nodes start out
  // unset.
  std::span<ScanNode> new_own_children(std::size_t capacity);
  // Gives an array from new_own_children room for `capacity` nodes, keeping
  // the first ones; the array may move (its nodes with it). New nodes are
  // unset.
  std::span<ScanNode> resize_own_children(std::span<ScanNode> array, std::size_t capacity);
  // Takes over all of `other`'s blocks; `other` is left empty.
  void absorb(NodeArena&& other);

 private:
  struct FreeBlock {
    void operator()(std::byte* block) const noexcept;
  };
  // Blocks come from malloc, so an own block can be resized in place.
  std::byte* new_block(std::size_t bytes);
  void* allocate(std::size_t bytes, std::size_t align);

  std::vector<std::unique_ptr<std::byte, FreeBlock>> blocks_;
  std::byte* cursor_ = nullptr;
  std::size_t left_ = 0;
};

}  // namespace quillmoor
