#pragma once
// One file or folder of a scan tree.
//
// A scan of a big disk holds tens of millions of nodes, so a node is kept to
// 32 bytes: its name bytes and its children array live in the tree's
// NodeArena and the node only points at them. Children arrays have exactly
// the length they need. Ownership is still a plain tree: every node belongs to
// exactly one parent's array and the arena belongs to the tree (ScanTree).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quillmoor {

class ScanNode {
 public:
  ScanNode() = default;

  // `name` must outlive the node: a literal or bytes held by the tree's arena.
  static ScanNode file(std::string_view name, std::uint64_t size);
  static ScanNode folder(std::string_view name);

  std::string_view name() const { return {name_, name_len_}; }
  std::span<ScanNode> children() { return {children_, child_count_}; }
  std::span<const ScanNode> children() const { return {children_, child_count_}; }
  // Bytes: a file's length, a folder's total over its children.
  std::uint64_t size() const { return size_; }
  bool is_dir() const { return is_dir_ != 0; }

  void set_name(std::string_view name);
  void set_children(std::span<ScanNode> array);
  void set_size(std::uint64_t size) { size_ = size; }

  // Drops children[index] and its subtree from this folder, keeping the order
  // of the others. The memory stays with the arena until the tree goes.
  void erase_child(std::size_t index);

 private:
  const char* name_ = "";
  ScanNode* children_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint32_t name_len_ = 0;
  std::uint32_t child_count_ : 31 = 0;
  std::uint32_t is_dir_ : 1 = 0;
};

static_assert(sizeof(ScanNode) == 32, "a scan node is 32 bytes: keep big trees small");

}  // namespace quillmoor
