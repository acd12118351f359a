#include "core/scan/children_builder.hpp"

#include <algorithm>
#include <cassert>

namespace quillmoor {
namespace {

// Nodes a folder may have before it moves into an array of its own: 64 KiB
// per thread, kept for the whole walk.
constexpr std::size_t STAGING_NODES = 4096;

thread_local std::vector<ScanNode> staging;

}  // namespace

ChildrenBuilder::ChildrenBuilder(NodeArena& arena) : arena_(arena), staging_(staging) {
  staging_.clear();
  staging_.reserve(STAGING_NODES);
}

ChildrenBuilder::~ChildrenBuilder() { staging_.clear(); }

void ChildrenBuilder::push_back(const ScanNode& node) {
  assert(!finished_);
  if (own_.empty() && size_ < STAGING_NODES) {
    staging_.push_back(node);
  } else {
    if (own_.empty()) {
      own_ = arena_.new_own_children(2 * STAGING_NODES);
      std::copy(staging_.begin(), staging_.end(), own_.begin());
      staging_.clear();
    } else if (size_ == own_.size()) {
      own_ = arena_.resize_own_children(own_, 2 * own_.size());
    }
    own_[size_] = node;
  }
  ++size_;
}

std::span<ScanNode> ChildrenBuilder::finish(std::size_t count) {
  assert(!finished_ && count <= size_);
  finished_ = true;
  if (!own_.empty()) {
    // Gives the pages past `count` back to the system.
    own_ = arena_.resize_own_children(own_, count);
    return own_;
  }
  std::span<ScanNode> array = arena_.new_children(count);
  std::copy(staging_.begin(), staging_.begin() + static_cast<std::ptrdiff_t>(count), array.begin());
  staging_.clear();
  return array;
}

}  // namespace quillmoor
