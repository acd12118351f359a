#include <windows.h>
#include <dwmapi.h>

#include "app/session/window_frame.hpp"

namespace quillmoor {

void set_window_frame_attributes(const WindowHost& host) noexcept {
  HWND window = static_cast<HWND>(host.native_window("main"));
  if (window == nullptr) return;
  // Results are not examined: systems that know neither attribute simply
  // keep their defaults. Values spelled out for SDKs that predate them.
  const DWORD corner_preference = 33;  // DWMWA_WINDOW_CORNER_PREFERENCE
  const DWORD do_not_round = 1;        // DWMWCP_DONOTROUND
  DwmSetWindowAttribute(window, corner_preference, &do_not_round, sizeof do_not_round);
  const DWORD border_color = 34;        // DWMWA_BORDER_COLOR
  const DWORD color_none = 0xFFFFFFFE;  // DWMWA_COLOR_NONE
  DwmSetWindowAttribute(window, border_color, &color_none, sizeof color_none);
}

}  // namespace quillmoor
