#pragma once
// Start-up's first step: removing the webview's three cache folders so that
// a stale cache can never serve an old page or script after an update. The
// profile's folders and the removal come from the program's host.
#include <optional>

#include "app/session/webview_profile.hpp"

namespace quillmoor {

// Removes each cache folder of `profile`, in order, without following links.
// Every failure is ignored: what cannot be removed stays and the next folder
// is taken. Without a profile nothing is touched.
void clear_webview_caches(const std::optional<WebviewProfile>& profile) noexcept;

}  // namespace quillmoor
