#include "core/scan/scan_tree.hpp"

#include <algorithm>
#include <functional>

namespace quillmoor {

void ScanTree::rename_root(std::string_view name) {
  const bool unreadable = is_unreadable(root_);
  if (unreadable) {
    unreadable_.erase(std::lower_bound(unreadable_.begin(), unreadable_.end(), root_.name().data(), std::less<>()));
  }
  root_.set_name(arena_.copy_name(name));
  if (unreadable) {
    const char* key = root_.name().data();
    unreadable_.insert(std::lower_bound(unreadable_.begin(), unreadable_.end(), key, std::less<>()), key);
  }
}

const LinkedFile* ScanTree::linked_file(const ScanNode& file) const {
  if (linked_.empty() || file.is_dir()) return nullptr;
  const char* key = file.name().data();
  auto it = std::lower_bound(linked_.begin(), linked_.end(), key,
                             [](const auto& entry, const char* k) { return std::less<>()(entry.first, k); });
  return it != linked_.end() && it->first == key ? &it->second : nullptr;
}

bool ScanTree::is_unreadable(const ScanNode& folder) const {
  return folder.is_dir() && std::binary_search(unreadable_.begin(), unreadable_.end(), folder.name().data(),
                                               std::less<>());
}

void ScanTree::set_linked_files(LinkedFiles files) {
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return std::less<>()(a.first, b.first); });
  linked_ = std::move(files);
}

void ScanTree::set_unreadable(std::vector<const char*> folders) {
  std::sort(folders.begin(), folders.end(), std::less<>());
  unreadable_ = std::move(folders);
}

}  // namespace quillmoor
