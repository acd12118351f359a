#include "core/scan/hard_link_set.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/scan/scan_control.hpp"

namespace quillmoor {
namespace {

struct FileKey {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  bool operator==(const FileKey&) const = default;
};

struct FileKeyHash {
  std::size_t operator()(const FileKey& key) const noexcept {
    // Mixes both halves (file numbers of one device often differ only in
    // their low bits) with the 64-bit finaliser of MurmurHash3.
    std::uint64_t h = key.ino ^ (key.dev * 0x9e3779b97f4a7c15ull);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return static_cast<std::size_t>(h);
  }
};

std::size_t shard_of(const char* name) {
  return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(name) >> 4) * 0x9e3779b97f4a7c15ull >> 60);
}

// Path order: component by component, each compared byte for byte. The
// common start of two paths is the same nodes, passed over without reading
// their names.
bool earlier_path(const std::vector<ScanNode*>& a, const std::vector<ScanNode*>& b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (a[i] == b[i]) continue;
    return a[i]->name() < b[i]->name();
  }
  return a.size() < b.size();
}

}  // namespace

void HardLinkSet::add(const char* name, const LinkedFile& file) {
  Shard& shard = shards_[shard_of(name) % SHARDS];
  const std::lock_guard<std::mutex> hold(shard.lock);
  shard.names.emplace_back(name, file);
}

LinkedFiles HardLinkSet::settle(ScanNode& root) {
  LinkedFiles names;
  for (Shard& shard : shards_) {
    const std::lock_guard<std::mutex> hold(shard.lock);
    names.insert(names.end(), shard.names.begin(), shard.names.end());
    shard.names = {};
  }
  if (names.empty()) return names;
  const auto by_address = [](const auto& a, const auto& b) { return std::less<>()(a.first, b.first); };
  std::sort(names.begin(), names.end(), by_address);

  struct Group {
    std::uint64_t disk_size = 0;
    std::vector<ScanNode*> first;  // the chosen name's path, root first
  };
  std::unordered_map<FileKey, Group, FileKeyHash> groups;
  for (const auto& [name, file] : names) {
    Group& group = groups[FileKey{file.dev, file.ino}];
    group.disk_size = std::max(group.disk_size, file.disk_size);
  }

  // One pass over the tree in any order: each name found is compared with
  // the earliest of its file's names so far. An explicit stack, so deep
  // trees never touch the thread's stack.
  std::vector<char> found(names.size(), 0);
  std::vector<ScanNode*> path{&root};
  std::vector<std::size_t> next{0};
  while (!path.empty()) {
    std::span<ScanNode> children = path.back()->children();
    if (next.back() == children.size()) {
      path.pop_back();
      next.pop_back();
      continue;
    }
    ScanNode& child = children[next.back()++];
    if (child.is_dir()) {
      path.push_back(&child);
      next.push_back(0);
      continue;
    }
    const char* key = child.name().data();
    auto it = std::lower_bound(names.begin(), names.end(), key,
                               [](const auto& entry, const char* k) { return std::less<>()(entry.first, k); });
    if (it == names.end() || it->first != key) continue;
    found[static_cast<std::size_t>(it - names.begin())] = 1;
    Group& group = groups[FileKey{it->second.dev, it->second.ino}];
    if (!group.first.empty() && group.first.size() == path.size() + 1 && group.first[path.size() - 1] == path.back()) {
      // Another name in the folder of the earliest so far (a file may list
      // a million names in one deep folder): only the names differ.
      if (child.name() < group.first.back()->name()) group.first.back() = &child;
      continue;
    }
    path.push_back(&child);
    if (group.first.empty() || earlier_path(path, group.first)) group.first = path;
    path.pop_back();
  }

  for (auto& [key, group] : groups) {
    for (ScanNode* node : group.first) node->set_disk_size(saturating_add(node->disk_size(), group.disk_size));
  }
  LinkedFiles kept;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (found[i] == 0) continue;
    LinkedFile file = names[i].second;
    file.disk_size = groups[FileKey{file.dev, file.ino}].disk_size;
    kept.emplace_back(names[i].first, file);
  }
  return kept;
}

}  // namespace quillmoor
