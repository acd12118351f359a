/*
 * Packs a node's kind and its name or children into one tagged reference. A folder's name moves
 * between the reference itself and the header in front of its children as the array comes and
 * goes, so name() and set_name() look for a header first. Sizes are never recomputed here.
 */
#include "core/scan/scan_node.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace quillmoor {
namespace {

// A name without bytes may still have an address that matters (the walker
// marks stubs by it), so the address is kept whatever the length.
std::uintptr_t address_of(std::string_view name) {
  assert(name.data() == nullptr || name.data()[name.size()] == '\0');
  return reinterpret_cast<std::uintptr_t>(name.data());
}

}  // namespace

ScanNode ScanNode::file(std::string_view name, std::uint64_t size, std::uint64_t disk_size) {
  ScanNode n;
  n.set_name(name);
  n.size_ = size;
  n.disk_size_ = disk_size;
  return n;
}

ScanNode ScanNode::folder(std::string_view name) {
  ScanNode n;
  // Set before the name, because set_name() keeps only the folder bit already there.
  n.ref_ = DIR_BIT;
  n.set_name(name);
  return n;
}

std::string_view ScanNode::name() const {
  if (const ChildrenHeader* h = header()) return {h->name, h->name_length};
  const auto* chars = reinterpret_cast<const char*>(ref_ & ADDRESS);
  if (chars == nullptr) return {};
  return {chars, std::strlen(chars)};
}

void ScanNode::set_name(std::string_view name) {
  if (ChildrenHeader* h = header()) {
    assert(name.data() == nullptr || name.data()[name.size()] == '\0');
    h->name = name.data();
    h->name_length = static_cast<std::uint32_t>(name.size());
    return;
  }
  ref_ = (ref_ & DIR_BIT) | address_of(name);
}

void ScanNode::set_children(std::span<ScanNode> array) {
  assert(is_dir());
  const std::string_view own_name = name();
  // Without children the reference goes back to the name, whose length is then found by its NUL.
  if (array.empty()) {
    ref_ = DIR_BIT | address_of(own_name);
    return;
  }
  auto* h = reinterpret_cast<ChildrenHeader*>(array.data()) - 1;
  // The count can shrink but not grow: after 5 is cut to 3, asking for 4 fails the assertion.
  assert(array.size() <= h->count);
  h->count = static_cast<std::uint32_t>(array.size());
  h->name = own_name.data();
  h->name_length = static_cast<std::uint32_t>(own_name.size());
  ref_ = DIR_BIT | HEADER_BIT | reinterpret_cast<std::uintptr_t>(h);
}

void ScanNode::erase_child(std::size_t index) {
  ChildrenHeader* h = header();
  assert(h != nullptr && index < h->count);
  ScanNode* kids = first_child();
  // With 5 children and index 1, nodes 2 to 4 move to 1 to 3 and the count becomes 4. At count 0
  // the header stays and still holds the name.
  std::move(kids + index + 1, kids + h->count, kids + index);
  --h->count;
}

}  // namespace quillmoor
