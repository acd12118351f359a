#pragma once
// Start-up step run once the main window exists: asks the system compositor
// to draw no frame of its own around the window (Windows 11 rounds corners and
// adds a border colour to every top-level window; the page draws its own
// outline). Elsewhere there is nothing to do. Each native host implements it
// (app/linux, app/windows).
#include "app/session/window_host.hpp"

namespace quillmoor {

void set_window_frame_attributes(const WindowHost& host) noexcept;

}  // namespace quillmoor
