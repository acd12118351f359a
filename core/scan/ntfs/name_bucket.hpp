#pragma once
// The names whose parent is one record, gathered while the MFT is read:
// each name's node as the tree will hold it. Folders' sizes are not known
// until the read ends, so the array grows by half as names arrive; a bucket
// costs 24 bytes besides it, since a volume may have hundreds of thousands
// of folders.
//
// Threads: a bucket belongs to the TreeBuilder that made it.
#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

#include "core/scan/scan_node.hpp"

namespace quillmoor::ntfs {

class NameBucket {
 public:
  NameBucket(std::uint32_t parent, std::uint16_t parent_sequence)
      : parent_(parent), parent_sequence_(parent_sequence) {}
  NameBucket(NameBucket&& other) noexcept
      : nodes_(std::exchange(other.nodes_, nullptr)),
        count_(std::exchange(other.count_, 0)),
        capacity_(std::exchange(other.capacity_, 0)),
        parent_(other.parent_),
        parent_sequence_(other.parent_sequence_) {}
  NameBucket& operator=(NameBucket&& other) noexcept {
    if (this != &other) {
      release();
      nodes_ = std::exchange(other.nodes_, nullptr);
      count_ = std::exchange(other.count_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
      parent_ = other.parent_;
      parent_sequence_ = other.parent_sequence_;
    }
    return *this;
  }
  NameBucket(const NameBucket&) = delete;
  NameBucket& operator=(const NameBucket&) = delete;
  ~NameBucket() { release(); }

  std::uint32_t parent() const { return parent_; }
  std::uint16_t parent_sequence() const { return parent_sequence_; }
  std::size_t size() const { return count_; }
  std::span<ScanNode> nodes() { return {nodes_, count_}; }
  std::span<const ScanNode> nodes() const { return {nodes_, count_}; }

  // False when the bucket is full (four billion names under one parent:
  // only a damaged volume gets there). Throws std::bad_alloc.
  bool push(const ScanNode& node) {
    if (count_ == capacity_ && !grow()) return false;
    nodes_[count_] = node;
    ++count_;
    return true;
  }
  // Keeps the first `count` names.
  void truncate(std::size_t count) {
    if (count < count_) count_ = static_cast<std::uint32_t>(count);
  }
  // Frees the arrays; the bucket is empty but keeps its parent.
  void release() noexcept {
    std::free(nodes_);
    nodes_ = nullptr;
    count_ = capacity_ = 0;
  }
  // Starts again for another sequence of the same parent.
  void reset(std::uint16_t parent_sequence) {
    release();
    parent_sequence_ = parent_sequence;
  }

 private:
  static_assert(std::is_trivially_copyable_v<ScanNode>, "nodes are moved by realloc");

  bool grow() {
    constexpr std::uint64_t MOST = 0xFFFF'FFFFu;
    if (capacity_ == MOST) return false;
    const std::uint64_t wanted = std::min<std::uint64_t>(MOST, capacity_ + capacity_ / 2 + 4);
    void* nodes = std::realloc(nodes_, wanted * sizeof(ScanNode));
    if (nodes == nullptr) throw std::bad_alloc();
    nodes_ = static_cast<ScanNode*>(nodes);
    capacity_ = static_cast<std::uint32_t>(wanted);
    return true;
  }

  ScanNode* nodes_ = nullptr;
  std::uint32_t count_ = 0;
  std::uint32_t capacity_ = 0;
  std::uint32_t parent_;
  std::uint16_t parent_sequence_;
};

static_assert(sizeof(NameBucket) == 24, "a bucket per folder: keep it small");

}  // namespace quillmoor::ntfs
