#pragma once
// Opens a page in the user's default browser, when there is a desktop to
// show one on. What is opened is the redirect file (redirect_page.hpp),
// never the address with its token: whatever is handed over here ends up on
// the opener's command line. One per platform: browser_launch_linux.cpp,
// browser_launch_win.cpp.
#include <optional>
#include <string>

namespace quillmoor {

// Whether a browser (or a file manager) could be shown here at all (on
// Linux: a display, X11 or Wayland; on Windows: always).
bool desktop_available();

// Starts the default browser on `page` (a local file's native path) without
// waiting for it; nothing on success, else why it could not be started. On
// Linux it forks a middle process that only spawns the opener and exits.
std::optional<std::string> launch_browser(const std::string& page);

}  // namespace quillmoor
