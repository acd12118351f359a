// Threads: see tray_icon_win.hpp. `State` is made by the owner, handed to
// the tray thread before it starts and read by the owner again only after
// the thread has been joined; `window` is written by the tray thread before
// it answers the start-up promise, which orders it before the owner's reads.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <future>
#include <thread>
#include <utility>

#include "app/windows/tray_icon_win.hpp"

namespace quillmoor {

namespace {

constexpr UINT ICON_ID = 1;
constexpr UINT ICON_EVENT = WM_APP + 1;
// Sent by the owner alone: a WM_CLOSE from anyone else must not take away
// the user's only way to quit.
constexpr UINT END_TRAY = WM_APP + 2;
// The program's icon in its resource script.
constexpr WORD PROGRAM_ICON = 1;

struct MenuDeleter {
  void operator()(HMENU menu) const noexcept { DestroyMenu(menu); }
};
using UniqueMenu = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDeleter>;

}  // namespace

struct TrayIcon::State {
  std::wstring tooltip;
  TrayActions actions;
  HWND window = nullptr;
  UINT taskbar_created = 0;
  bool icon_added = false;
  std::promise<std::optional<std::string>> started;
  std::thread thread;
};

namespace {

using State = TrayIcon::State;

void add_icon(State& state) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = state.window;
  data.uID = ICON_ID;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = ICON_EVENT;
  data.hIcon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(PROGRAM_ICON), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  if (data.hIcon == nullptr) data.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
  const std::size_t length = std::min(state.tooltip.size(), std::size(data.szTip) - 1);
  std::copy_n(state.tooltip.begin(), length, data.szTip);
  data.szTip[length] = L'\0';
  state.icon_added = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
}

void remove_icon(State& state) {
  if (!state.icon_added) return;
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = state.window;
  data.uID = ICON_ID;
  Shell_NotifyIconW(NIM_DELETE, &data);
  state.icon_added = false;
}

void show_menu(State& state) {
  UniqueMenu menu(CreatePopupMenu());
  if (!menu) return;
  AppendMenuW(menu.get(), MF_STRING, TRAY_OPEN_COMMAND, L"Open in browser");
  AppendMenuW(menu.get(), MF_STRING, TRAY_QUIT_COMMAND, L"Quit Quillmoor");
  SetMenuDefaultItem(menu.get(), TRAY_OPEN_COMMAND, FALSE);
  POINT at{};
  GetCursorPos(&at);
  // Without it the menu stays open when the user clicks elsewhere; the
  // empty message after it lets the menu close on the next click as well.
  SetForegroundWindow(state.window);
  TrackPopupMenu(menu.get(), TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y, 0, state.window, nullptr);
  PostMessageW(state.window, WM_NULL, 0, 0);
}

LRESULT CALLBACK tray_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return DefWindowProcW(window, message, wparam, lparam);
  }
  auto* state = reinterpret_cast<State*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (state == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  if (state->taskbar_created != 0 && message == state->taskbar_created) {
    // Explorer restarted and forgot every icon.
    state->icon_added = false;
    add_icon(*state);
    return 0;
  }
  switch (message) {
    case ICON_EVENT:
      switch (LOWORD(lparam)) {
        case WM_LBUTTONDBLCLK:
          if (state->actions.open) state->actions.open();
          return 0;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_CONTEXTMENU:
          show_menu(*state);
          return 0;
        default:
          return 0;
      }
    case WM_COMMAND:
      if (LOWORD(wparam) == TRAY_OPEN_COMMAND && state->actions.open) state->actions.open();
      if (LOWORD(wparam) == TRAY_QUIT_COMMAND && state->actions.quit) state->actions.quit();
      return 0;
    case WM_ENDSESSION:
      // Logging off: stop serving like a quit, while the system still waits.
      if (wparam != FALSE && state->actions.quit) state->actions.quit();
      return 0;
    case WM_CLOSE:
      return 0;
    case END_TRAY:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      remove_icon(*state);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

void run_tray(State& state) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW kind{};
  kind.cbSize = sizeof kind;
  kind.lpfnWndProc = tray_procedure;
  kind.hInstance = instance;
  kind.lpszClassName = TRAY_WINDOW_CLASS;
  const bool registered = RegisterClassExW(&kind) != 0;
  if (!registered && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    state.started.set_value("cannot register the tray window's class (error " + std::to_string(GetLastError()) + ")");
    return;
  }
  state.taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  // Never shown; its title differs from every window the user sees.
  state.window = CreateWindowExW(0, TRAY_WINDOW_CLASS, L"Quillmoor tray", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                 instance, &state);
  if (state.window == nullptr) {
    const DWORD error = GetLastError();
    if (registered) UnregisterClassW(TRAY_WINDOW_CLASS, instance);
    state.started.set_value("cannot make the tray window (error " + std::to_string(error) + ")");
    return;
  }
  add_icon(state);
  state.started.set_value(std::nullopt);
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (registered) UnregisterClassW(TRAY_WINDOW_CLASS, instance);
}

}  // namespace

TrayIcon::TrayIcon(std::wstring tooltip, TrayActions actions) : state_(std::make_unique<State>()) {
  state_->tooltip = std::move(tooltip);
  state_->actions = std::move(actions);
  auto started = state_->started.get_future();
  try {
    state_->thread = std::thread([state = state_.get()] { run_tray(*state); });
  } catch (const std::system_error& error) {
    failure_ = std::string("cannot start the tray's thread: ") + error.what();
    return;
  }
  failure_ = started.get();
  if (failure_) state_->thread.join();
}

TrayIcon::~TrayIcon() {
  if (!state_->thread.joinable()) return;
  PostMessageW(state_->window, END_TRAY, 0, 0);
  state_->thread.join();
}

}  // namespace quillmoor
