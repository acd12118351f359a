/*
 * Makes paths inside a fixture folder and reads scanned trees back for the tests to check. The
 * constructors create the folder that at() puts before each relative name, while count_tree() adds
 * up a finished tree again from its nodes, so a walk's counters and folder sizes can be held
 * against a separate count.
 */
#include "core/scan/tests/test_tree.hpp"

#include "core/base/tests/test_env.hpp"
#include "core/scan/scan_control.hpp"

namespace quillmoor::testing {

TempTree::TempTree() : root_(make_temp_folder("quillmoor-test-")) {}

TempTree::TempTree(std::string_view base_dir) : root_(make_temp_folder("quillmoor-test-", base_dir)) {}

std::string TempTree::at(std::string_view rel) const {
  std::string path = root_;
  path += SEPARATOR;
  for (char c : rel) path += c == '/' ? SEPARATOR : c;
  return path;
}

std::vector<std::string> child_names(const ScanNode& node) {
  std::vector<std::string> out;
  for (const auto& c : node.children()) out.emplace_back(c.name());
  return out;
}

// The first match wins, and the pointer leads into the tree, so it must not outlive it.
const ScanNode* child(const ScanNode& node, std::string_view name) {
  for (const auto& c : node.children())
    if (c.name() == name) return &c;
  return nullptr;
}

TreeCounts count_tree(const ScanNode& root) {
  TreeCounts counts;
  // Explicit stack: the chain tests build trees 10,000 levels deep.
  std::vector<const ScanNode*> todo{&root};
  while (!todo.empty()) {
    const ScanNode* n = todo.back();
    todo.pop_back();
    if (!n->is_dir()) {
      ++counts.files;
      counts.file_bytes = saturating_add(counts.file_bytes, n->size());
      counts.disk_bytes = saturating_add(counts.disk_bytes, n->disk_size());
      continue;
    }
    ++counts.folders;
    std::uint64_t sum = 0;
    std::uint64_t disk_sum = 0;
    // Starting at the maximum lets the first child pass; sizes 30, 20, 20 count as sorted, 20, 30
    // do not.
    std::uint64_t prev = UINT64_MAX;
    for (const auto& c : n->children()) {
      sum = saturating_add(sum, c.size());
      disk_sum = saturating_add(disk_sum, c.disk_size());
      if (c.size() > n->size()) counts.sizes_consistent = false;
      if (c.size() > prev) counts.sorted = false;
      prev = c.size();
      todo.push_back(&c);
    }
    // A folder without children must have both sizes 0.
    if (sum != n->size() || disk_sum != n->disk_size()) counts.sizes_consistent = false;
  }
  return counts;
}

}  // namespace quillmoor::testing
