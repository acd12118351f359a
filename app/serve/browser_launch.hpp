#pragma once
// Opens an address in the user's default browser, when there is a desktop
// to show one on. One per platform: browser_launch_linux.cpp,
// browser_launch_win.cpp.
#include <optional>
#include <string>

namespace quillmoor {

// Whether a browser could be shown here at all (on Linux: a display; on
// Windows: always).
bool desktop_available();

// Starts the default browser on `url` without waiting for it; nothing on
// success, else why it could not be started. Call it before other threads
// start (on Linux it forks).
std::optional<std::string> launch_browser(const std::string& url);

}  // namespace quillmoor
