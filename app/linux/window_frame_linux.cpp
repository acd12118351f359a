#include "app/session/window_frame.hpp"

namespace quillmoor {

// X11 and Wayland window managers leave an undecorated window undecorated.
void set_window_frame_attributes(const WindowHost&) noexcept {}

}  // namespace quillmoor
