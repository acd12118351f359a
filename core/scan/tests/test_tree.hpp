#pragma once
// Small fixture trees on the real file system, removed again when the test
// ends.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/scan/scan_node.hpp"

namespace quillmoor::testing {

class TempTree {
 public:
  TempTree();
  // A tree in `base_dir` instead of the usual temporary folder (to pick the
  // file system it lives on).
  explicit TempTree(std::string_view base_dir);
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& path() const { return root_; }
  // `rel` uses '/' between names; the path has the system's separator.
  std::string at(std::string_view rel) const;

  // Creates parent folders as needed. Files are sparse: `size` costs no disk.
  void dir(std::string_view rel) const;
  void file(std::string_view rel, std::uint64_t size) const;
  void symlink(std::string_view target, std::string_view rel) const;  // Linux only
  // A chain of `depth` nested folders named `name` under `rel`, with a file
  // of `leaf_size` bytes at the bottom. Built with descriptors, so it may go
  // far past PATH_MAX.
  // With `sibling` set, every level also holds an empty folder of that name
  // beside the next level, so each level has a sub-folder still waiting
  // while the walk goes deeper.
  void chain(std::string_view rel, int depth, std::string_view name, std::uint64_t leaf_size,
             std::string_view sibling = {}) const;

 private:
  std::string root_;
};

// Child names of a folder node in their order.
std::vector<std::string> child_names(const ScanNode& node);
const ScanNode* child(const ScanNode& node, std::string_view name);

struct TreeCounts {
  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  std::uint64_t file_bytes = 0;
  std::uint64_t disk_bytes = 0;
  // Every folder's size and disk size are the (saturating) sums of its
  // children's, and no child is larger than its folder.
  bool sizes_consistent = true;
  bool sorted = true;  // every children array largest first
};
TreeCounts count_tree(const ScanNode& root);

}  // namespace quillmoor::testing
