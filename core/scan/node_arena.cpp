#include "core/scan/node_arena.hpp"

#include <cstdint>
#include <cstring>
#include <new>

namespace quillmoor {
namespace {
constexpr std::size_t BLOCK_SIZE = 64 * 1024;
// Requests above this get a block of their own, so a huge folder's children
// array never wastes the tail of a shared block.
constexpr std::size_t OWN_BLOCK_THRESHOLD = BLOCK_SIZE / 4;
}  // namespace

void* NodeArena::allocate(std::size_t bytes, std::size_t align) {
  if (bytes > OWN_BLOCK_THRESHOLD) {
    blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(bytes));
    // Keep bumping in the current block; the big array sits in its own.
    return blocks_.back().get();
  }
  auto addr = reinterpret_cast<std::uintptr_t>(cursor_);
  std::size_t pad = (align - addr % align) % align;
  if (cursor_ == nullptr || pad + bytes > left_) {
    blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(BLOCK_SIZE));
    cursor_ = blocks_.back().get();
    left_ = BLOCK_SIZE;
    pad = 0;
  }
  void* out = cursor_ + pad;
  cursor_ += pad + bytes;
  left_ -= pad + bytes;
  return out;
}

std::string_view NodeArena::copy_name(std::string_view name) {
  if (name.empty()) return {};
  auto* p = static_cast<char*>(allocate(name.size(), 1));
  std::memcpy(p, name.data(), name.size());
  return {p, name.size()};
}

std::span<ScanNode> NodeArena::new_children(std::size_t count) {
  if (count == 0) return {};
  auto* p = static_cast<ScanNode*>(allocate(count * sizeof(ScanNode), alignof(ScanNode)));
  for (std::size_t i = 0; i < count; ++i) new (p + i) ScanNode();
  return {p, count};
}

void NodeArena::absorb(NodeArena&& other) {
  for (auto& b : other.blocks_) blocks_.push_back(std::move(b));
  other.blocks_.clear();
  other.cursor_ = nullptr;
  other.left_ = 0;
}

}  // namespace quillmoor
