#include "core/scan/scan_node.hpp"

#include <algorithm>
#include <cassert>

namespace quillmoor {

ScanNode ScanNode::file(std::string_view name, std::uint64_t size) {
  ScanNode n;
  n.set_name(name);
  n.size_ = size;
  return n;
}

ScanNode ScanNode::folder(std::string_view name) {
  ScanNode n;
  n.set_name(name);
  n.is_dir_ = 1;
  return n;
}

void ScanNode::set_name(std::string_view name) {
  name_ = name.data();
  name_len_ = static_cast<std::uint32_t>(name.size());
}

void ScanNode::set_children(std::span<ScanNode> array) {
  assert(array.size() < (std::size_t{1} << 31));
  children_ = array.data();
  child_count_ = static_cast<std::uint32_t>(array.size()) & 0x7fffffffu;
}

void ScanNode::erase_child(std::size_t index) {
  assert(index < child_count_);
  std::move(children_ + index + 1, children_ + child_count_, children_ + index);
  child_count_ = (child_count_ - 1) & 0x7fffffffu;
  if (child_count_ == 0) children_ = nullptr;
}

}  // namespace quillmoor
