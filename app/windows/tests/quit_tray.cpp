// quit_tray.exe [open|close]: chooses "Quit Quillmoor" in the tray icon's
// menu of a running program, as a user would, for tests whose display has
// no notification area to click; `open` chooses "Open in browser" instead,
// and `close` sends the window the WM_CLOSE any other program could send.
// Exit status 0 when the message was delivered, 1 when no tray window
// exists, 2 for an unknown argument.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cwchar>

#include "app/windows/tray_icon_win.hpp"

int wmain(int argc, wchar_t** argv) {
  UINT message = WM_COMMAND;
  WPARAM command = quillmoor::TRAY_QUIT_COMMAND;
  if (argc > 1 && std::wcscmp(argv[1], L"open") == 0) {
    command = quillmoor::TRAY_OPEN_COMMAND;
  } else if (argc > 1 && std::wcscmp(argv[1], L"close") == 0) {
    message = WM_CLOSE;
    command = 0;
  } else if (argc > 1) {
    return 2;
  }
  const HWND tray = FindWindowW(quillmoor::TRAY_WINDOW_CLASS, nullptr);
  if (tray == nullptr) return 1;
  return PostMessageW(tray, message, command, 0) ? 0 : 1;
}
