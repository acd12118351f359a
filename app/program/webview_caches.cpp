#include "app/program/webview_caches.hpp"

#include "app/session/tree_removal.hpp"

namespace quillmoor {

void clear_webview_caches(const std::optional<WebviewProfile>& profile) noexcept {
  if (!profile) return;
  try {
    for (const auto& folder : profile->cache_folders()) remove_tree(folder);
  } catch (...) {
    // Building the paths can only fail on allocation; start-up goes on.
  }
}

}  // namespace quillmoor
