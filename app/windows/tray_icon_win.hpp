#pragma once
// The notification-area icon that stands for the program while it serves
// its page to a browser and has no window of its own: a menu to open the
// page again or to quit. A hidden top-level window (class `QuillmoorTray`)
// receives the icon's clicks; being top-level (not message-only), it also
// hears the taskbar's restart, after which the icon is added again, and
// other programs can find it by its class.
//
// Ownership and threads: the icon has a thread of its own, started by the
// constructor and joined by the destructor; that thread owns the hidden
// window, the icon and the menu, and runs their message loop. The
// constructor and destructor run on the owner's thread (never on the tray
// thread). The actions run on the tray thread: they must only hand their
// work on (e.g. stop a host, which is safe from any thread). The window
// answers WM_COMMAND with the menu's identifiers from any sender.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillmoor {

inline constexpr wchar_t TRAY_WINDOW_CLASS[] = L"QuillmoorTray";
// The menu's commands, as WM_COMMAND's wParam.
inline constexpr unsigned TRAY_OPEN_COMMAND = 1;
inline constexpr unsigned TRAY_QUIT_COMMAND = 2;

struct TrayActions {
  std::function<void()> open;
  std::function<void()> quit;
};

class TrayIcon {
 public:
  // Starts the thread and waits until its window exists. The icon itself may
  // be missing (no notification area, as under a bare display): the window
  // still answers its commands.
  TrayIcon(std::wstring tooltip, TrayActions actions);
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;
  // Removes the icon, destroys the window and joins the thread.
  ~TrayIcon();

  // Why the window could not be made, if it could not (then there is no
  // thread either).
  const std::optional<std::string>& failure() const { return failure_; }

  struct State;

 private:
  std::unique_ptr<State> state_;
  std::optional<std::string> failure_;
};

}  // namespace quillmoor
