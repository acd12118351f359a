#pragma once
// Removing a folder with everything inside it, for the webview's caches.
// Symbolic links (and, on Windows, junctions) are removed themselves and
// never followed, so a link planted in a cache can never make us delete what
// it points to. Best effort: whatever cannot be removed stays, and the rest
// of the tree is still removed. Each native host implements it
// (app/linux/tree_removal_linux.cpp, app/windows/tree_removal_win.cpp).
#include <filesystem>

namespace quillmoor {

// True when `path` no longer exists afterwards.
bool remove_tree(const std::filesystem::path& path) noexcept;

}  // namespace quillmoor
