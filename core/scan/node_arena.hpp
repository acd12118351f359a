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

  // Copies `name` into the arena; the view stays valid as long as the arena.
  std::string_view copy_name(std::string_view name);
  // A zeroed array of `count` default nodes, owned by the arena.
  std::span<ScanNode> new_children(std::size_t count);
  // Takes over all of `other`'s blocks; `other` is left empty.
  void absorb(NodeArena&& other);

 private:
  void* allocate(std::size_t bytes, std::size_t align);

  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::byte* cursor_ = nullptr;
  std::size_t left_ = 0;
};

}  // namespace quillmoor
