#pragma once
// One file or folder of a scan tree.
//
// A scan of a big disk holds tens of millions of nodes, so a node is kept to
// 24 bytes: one tagged reference and two sizes (the file's length and the
// space it takes on disk). Everything else lives in the tree's NodeArena:
//   - a file refers to its name, NUL-terminated (its length is found by
//     looking for the end, which for names of a few dozen bytes costs less
//     than storing it in every node);
//   - a folder with children refers to the header in front of its children
//     array, which holds the folder's name and the array's length; a folder
//     without children refers to its name like a file does.
// Folders are a few percent of the entries, so their header costs little per
// entry.
//
// Ownership is a plain tree: every node belongs to exactly one parent's array
// and the arena belongs to the tree (ScanTree). Copying a node copies the
// reference, not the header: only one copy of a folder is ever used.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quillmoor {

class ScanNode;

// What sits in the arena right in front of a folder's children array.
struct ChildrenHeader {
  const char* name = nullptr;  // the folder's name, NUL-terminated
  std::uint32_t name_length = 0;
  std::uint32_t count = 0;  // children in the array
};

class ScanNode {
 public:
  ScanNode() = default;

  // `name` must outlive the node and be followed by a NUL: a literal or
  // bytes held by the tree's arena (NodeArena::copy_name).
  static ScanNode file(std::string_view name, std::uint64_t size, std::uint64_t disk_size = 0);
  static ScanNode folder(std::string_view name);

  std::string_view name() const;
  std::span<ScanNode> children() {
    return header() ? std::span(first_child(), header()->count) : std::span<ScanNode>();
  }
  std::span<const ScanNode> children() const {
    return header() ? std::span<const ScanNode>(first_child(), header()->count) : std::span<const ScanNode>();
  }
  // Bytes: a file's length, a folder's total over its children.
  std::uint64_t size() const { return size_; }
  // Bytes the entry takes on disk: a file's allocated blocks (nothing for a
  // further name of a hard-linked file already counted), a folder's total
  // over its children.
  std::uint64_t disk_size() const { return disk_size_; }
  bool is_dir() const { return (ref_ & DIR_BIT) != 0; }

  // Same rule for `name` as in `file`.
  void set_name(std::string_view name);
  // `array` is an array made by NodeArena::new_children, or a leading part
  // of the one this folder already has.
  void set_children(std::span<ScanNode> array);
  void set_size(std::uint64_t size) { size_ = size; }
  void set_disk_size(std::uint64_t disk_size) { disk_size_ = disk_size; }

  // Drops children[index] and its subtree from this folder, keeping the order
  // of the others. The memory stays with the arena until the tree goes.
  void erase_child(std::size_t index);

 private:
  // The top two bits of a user-space address are always clear on the
  // systems this runs on (x86-64 and ARM64 Linux and Windows), so they carry
  // the node's kind.
  static constexpr std::uintptr_t DIR_BIT = std::uintptr_t{1} << 63;
  static constexpr std::uintptr_t HEADER_BIT = std::uintptr_t{1} << 62;
  static constexpr std::uintptr_t ADDRESS = HEADER_BIT - 1;

  ChildrenHeader* header() const {
    return (ref_ & HEADER_BIT) != 0 ? reinterpret_cast<ChildrenHeader*>(ref_ & ADDRESS) : nullptr;
  }
  ScanNode* first_child() const { return reinterpret_cast<ScanNode*>(header() + 1); }

  std::uintptr_t ref_ = 0;  // 0: a file with an empty name
  std::uint64_t size_ = 0;
  std::uint64_t disk_size_ = 0;
};

static_assert(sizeof(void*) == 8, "node references use the top bits of 64-bit addresses");
static_assert(sizeof(ScanNode) == 24, "a scan node is 24 bytes: keep big trees small");
static_assert(sizeof(ChildrenHeader) % alignof(ScanNode) == 0, "children follow their header directly");

}  // namespace quillmoor
