#include "core/scan/node_arena.hpp"

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace quillmoor {
namespace {
constexpr std::size_t BLOCK_SIZE = 64 * 1024;
// Requests above this get a block of their own, so a huge folder's children
// array never wastes the tail of a shared block.
constexpr std::size_t OWN_BLOCK_THRESHOLD = BLOCK_SIZE / 4;
}  // namespace

void NodeArena::FreeBlock::operator()(std::byte* block) const noexcept { std::free(block); }

std::byte* NodeArena::new_block(std::size_t bytes) {
  auto* block = static_cast<std::byte*>(std::malloc(bytes));
  if (block == nullptr) throw std::bad_alloc();
  blocks_.emplace_back(block);
  return block;
}

void* NodeArena::allocate(std::size_t bytes, std::size_t align) {
  if (bytes > OWN_BLOCK_THRESHOLD) {
    // Keep bumping in the current block; the big array sits in its own.
    return new_block(bytes);
  }
  auto addr = reinterpret_cast<std::uintptr_t>(cursor_);
  std::size_t pad = (align - addr % align) % align;
  if (cursor_ == nullptr || pad + bytes > left_) {
    cursor_ = new_block(BLOCK_SIZE);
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
  auto* p = static_cast<char*>(allocate(name.size() + 1, 1));
  std::memcpy(p, name.data(), name.size());
  p[name.size()] = '\0';
  return {p, name.size()};
}

std::span<ScanNode> NodeArena::new_children(std::size_t count) {
  if (count == 0) return {};
  assert(count <= std::numeric_limits<std::uint32_t>::max());
  void* block = allocate(sizeof(ChildrenHeader) + count * sizeof(ScanNode), alignof(ChildrenHeader));
  auto* header = new (block) ChildrenHeader;
  header->count = static_cast<std::uint32_t>(count);
  auto* p = reinterpret_cast<ScanNode*>(header + 1);
  for (std::size_t i = 0; i < count; ++i) new (p + i) ScanNode();
  return {p, count};
}

std::span<ScanNode> NodeArena::new_own_children(std::size_t capacity) {
  assert(capacity <= std::numeric_limits<std::uint32_t>::max());
  auto* header = new (new_block(sizeof(ChildrenHeader) + capacity * sizeof(ScanNode))) ChildrenHeader;
  header->count = static_cast<std::uint32_t>(capacity);
  return {reinterpret_cast<ScanNode*>(header + 1), capacity};
}

std::span<ScanNode> NodeArena::resize_own_children(std::span<ScanNode> array, std::size_t capacity) {
  assert(capacity <= std::numeric_limits<std::uint32_t>::max());
  auto* old_block = reinterpret_cast<std::byte*>(reinterpret_cast<ChildrenHeader*>(array.data()) - 1);
  // Own blocks made since are the names of the same listing, so it is near
  // the end.
  auto it = blocks_.end();
  while (it != blocks_.begin() && (--it)->get() != old_block) {}
  assert(it->get() == old_block);
  // Large blocks are mapped memory that the system grows and shrinks by
  // remapping pages, not by copying them.
  auto* block = static_cast<std::byte*>(std::realloc(old_block, sizeof(ChildrenHeader) + capacity * sizeof(ScanNode)));
  if (block == nullptr) throw std::bad_alloc();
  static_cast<void>(it->release());
  it->reset(block);
  auto* header = reinterpret_cast<ChildrenHeader*>(block);
  header->count = static_cast<std::uint32_t>(capacity);
  return {reinterpret_cast<ScanNode*>(header + 1), capacity};
}

void NodeArena::absorb(NodeArena&& other) {
  for (auto& b : other.blocks_) blocks_.push_back(std::move(b));
  other.blocks_.clear();
  other.cursor_ = nullptr;
  other.left_ = 0;
}

}  // namespace quillmoor
