// quit_tray.exe: chooses "Quit Quillmoor" in the tray icon's menu of a
// running program, as a user would, for tests whose display has no
// notification area to click. Exit status 0 when the command was delivered,
// 1 when no tray window exists.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "app/windows/tray_icon_win.hpp"

int main() {
  const HWND tray = FindWindowW(quillmoor::TRAY_WINDOW_CLASS, nullptr);
  if (tray == nullptr) return 1;
  return PostMessageW(tray, WM_COMMAND, quillmoor::TRAY_QUIT_COMMAND, 0) ? 0 : 1;
}
