/*
 * Answers which entries of a scan tree are hard-linked, unreadable or disk-estimated by binary
 * search in side tables keyed by the address of an entry's name. The setters sort each table, and
 * the lookups rely on that order. Renaming the root changes its name's address, so its keys in the
 * folder tables move along.
 */
#include "core/scan/scan_tree.hpp"

#include <algorithm>
#include <functional>

namespace quillmoor {

namespace {

bool holds(const std::vector<const char*>& folders, const ScanNode& folder) {
  return folder.is_dir() && std::binary_search(folders.begin(), folders.end(), folder.name().data(), std::less<>());
}

// Keeps `folders` (sorted, by name address) pointing at a folder whose name
// moved from `from` to `to`.
void rekey(std::vector<const char*>& folders, const char* from, const char* to) {
  auto at = std::lower_bound(folders.begin(), folders.end(), from, std::less<>());
  if (at == folders.end() || *at != from) return;
  // The erase shifts later elements, so the place for `to` is searched afresh: with addresses 10,
  // 20, 30, moving 10 to 25 gives 20, 25, 30.
  folders.erase(at);
  folders.insert(std::lower_bound(folders.begin(), folders.end(), to, std::less<>()), to);
}

}  // namespace

void ScanTree::rename_root(std::string_view name) {
  const char* from = root_.name().data();
  // Must run before set_name: holds() searches by the node's current name address, which is still
  // the stored key here.
  const bool marked = holds(unreadable_, root_) || holds(disk_estimated_, root_);
  root_.set_name(arena_.copy_name(name));
  if (!marked) return;
  rekey(unreadable_, from, root_.name().data());
  rekey(disk_estimated_, from, root_.name().data());
}

const LinkedFile* ScanTree::linked_file(const ScanNode& file) const {
  if (linked_.empty() || file.is_dir()) return nullptr;
  const char* key = file.name().data();
  auto it = std::lower_bound(linked_.begin(), linked_.end(), key,
                             [](const auto& entry, const char* k) { return std::less<>()(entry.first, k); });
  // lower_bound yields the first key not below the wanted one, which may belong to another file,
  // hence the equality check.
  return it != linked_.end() && it->first == key ? &it->second : nullptr;
}

bool ScanTree::is_unreadable(const ScanNode& folder) const { return holds(unreadable_, folder); }

bool ScanTree::is_disk_estimated(const ScanNode& folder) const { return holds(disk_estimated_, folder); }

void ScanTree::set_linked_files(LinkedFiles files) {
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return std::less<>()(a.first, b.first); });
  linked_ = std::move(files);
}

void ScanTree::set_unreadable(std::vector<const char*> folders) {
  std::sort(folders.begin(), folders.end(), std::less<>());
  unreadable_ = std::move(folders);
}

void ScanTree::set_disk_estimated(std::vector<const char*> folders) {
  std::sort(folders.begin(), folders.end(), std::less<>());
  disk_estimated_ = std::move(folders);
}

}  // namespace quillmoor
