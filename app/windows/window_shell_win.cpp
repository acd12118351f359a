// Threads and ownership: see window_shell_win.hpp. `posted_` and
// `post_target_` are the only members touched off the loop thread, always
// under `posted_mutex_`.
#include "app/windows/window_shell_win.hpp"

#include <dwmapi.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace quillmoor {
namespace {

constexpr wchar_t WINDOW_CLASS[] = L"QuillmoorWindow";
constexpr UINT RUN_POSTED = WM_APP + 1;
constexpr DWORD USE_IMMERSIVE_DARK_MODE = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE, spelled out for older SDKs

std::string system_text(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string result;
  for (DWORD i = 0; i < length; ++i) {
    // The system's texts are plain ASCII in every case that matters here;
    // anything else would only garble an error message.
    const wchar_t c = text[i];
    if (c == L'\r' || c == L'\n') continue;
    result.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  }
  if (text != nullptr) LocalFree(text);
  return result.empty() ? "error " + std::to_string(code) : result;
}

LPARAM screen_point(POINT point) {
  return static_cast<LPARAM>((static_cast<DWORD>(static_cast<WORD>(point.y)) << 16) |
                             static_cast<DWORD>(static_cast<WORD>(point.x)));
}

bool primary_button_down() {
  const int button = GetSystemMetrics(SM_SWAPBUTTON) != 0 ? VK_RBUTTON : VK_LBUTTON;
  return (static_cast<unsigned short>(GetAsyncKeyState(button)) & 0x8000u) != 0;
}

// The window's icon from straight RGBA pixels: a 32-bit DIB in the BGRA
// order Windows wants, with its own alpha; the mask is unused but required.
HICON icon_from_rgba(std::span<const unsigned char> rgba, int size) {
  if (size <= 0 || rgba.size() != static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4) return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = size;
  header.bV5Height = -size;  // rows from the top
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (color == nullptr) return nullptr;
  auto* out = static_cast<unsigned char*>(bits);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    out[i] = rgba[i + 2];
    out[i + 1] = rgba[i + 1];
    out[i + 2] = rgba[i];
    out[i + 3] = rgba[i + 3];
  }
  HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask;
  info.hbmColor = color;
  HICON icon = mask != nullptr ? CreateIconIndirect(&info) : nullptr;
  DeleteObject(color);
  if (mask != nullptr) DeleteObject(mask);
  return icon;
}

}  // namespace

int physical_pixels(int logical, UINT dpi) { return MulDiv(logical, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI); }

RECT centred_rect(const RECT& work_area, int width, int height) {
  const LONG left = work_area.left + std::max<LONG>(0, (work_area.right - work_area.left - width) / 2);
  const LONG top = work_area.top + std::max<LONG>(0, (work_area.bottom - work_area.top - height) / 2);
  return RECT{left, top, left + width, top + height};
}

WPARAM resize_hit_code(ResizeDirection direction) {
  switch (direction) {
    case ResizeDirection::north:
      return HTTOP;
    case ResizeDirection::south:
      return HTBOTTOM;
    case ResizeDirection::west:
      return HTLEFT;
    case ResizeDirection::east:
      return HTRIGHT;
    case ResizeDirection::north_west:
      return HTTOPLEFT;
    case ResizeDirection::north_east:
      return HTTOPRIGHT;
    case ResizeDirection::south_west:
      return HTBOTTOMLEFT;
    case ResizeDirection::south_east:
      return HTBOTTOMRIGHT;
  }
  return HTBOTTOMRIGHT;
}

std::variant<std::unique_ptr<WindowShell>, std::string> WindowShell::create(const ShellOptions& options,
                                                                             Listener& listener) {
  static const DWORD class_error = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &WindowShell::window_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Black is what the compositor shows as transparent where the window is
    // see-through, and near enough the page's darkest shade where it is not.
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    window_class.lpszClassName = WINDOW_CLASS;
    return RegisterClassExW(&window_class) != 0 ? DWORD{0} : GetLastError();
  }();
  if (class_error != 0) return "cannot register the window class: " + system_text(class_error);

  std::unique_ptr<WindowShell> shell(new WindowShell(options, listener));
  // A normal top-level window as far as the system is concerned (taskbar,
  // snapping, the minimise and maximise animations); WM_NCCALCSIZE then
  // gives its whole area to the client, so no caption or frame is drawn.
  HWND window = CreateWindowExW(0, WINDOW_CLASS, options.title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                GetModuleHandleW(nullptr), shell.get());
  if (window == nullptr) return "cannot create the main window: " + system_text(GetLastError());
  {
    std::lock_guard lock(shell->posted_mutex_);
    shell->post_target_ = window;
  }
  shell->icon_.reset(icon_from_rgba(options.icon_rgba, options.icon_size));
  if (shell->icon_) {
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(shell->icon_.get()));
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(shell->icon_.get()));
  }
  if (options.dark) {
    const BOOL dark = TRUE;
    DwmSetWindowAttribute(window, USE_IMMERSIVE_DARK_MODE, &dark, sizeof dark);
  }
  if (options.transparent) {
    // Per-pixel alpha without any blur: an empty blur region. The results
    // are not examined; without a compositor the window is simply opaque.
    DWM_BLURBEHIND blur{};
    blur.dwFlags = DWM_BB_ENABLE | DWM_BB_BLURREGION;
    blur.fEnable = TRUE;
    blur.hRgnBlur = CreateRectRgn(0, 0, -1, -1);
    DwmEnableBlurBehindWindow(window, &blur);
    if (blur.hRgnBlur != nullptr) DeleteObject(blur.hRgnBlur);
  }
  // The frame change makes the system ask WM_NCCALCSIZE again.
  SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  shell->place_initially();
  return shell;
}

WindowShell::~WindowShell() {
  if (window_ != nullptr) {
    destroying_quietly_ = true;  // no quit message for a loop that is not running
    DestroyWindow(window_);
  }
}

UINT WindowShell::dpi() const {
  const UINT value = window_ != nullptr ? GetDpiForWindow(window_) : 0;
  return value != 0 ? value : USER_DEFAULT_SCREEN_DPI;
}

RECT WindowShell::client_rect() const {
  RECT client{};
  if (window_ != nullptr) GetClientRect(window_, &client);
  return client;
}

void WindowShell::place_initially() {
  const UINT scale = dpi();
  const int width = physical_pixels(options_.width, scale);
  const int height = physical_pixels(options_.height, scale);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  RECT place{0, 0, width, height};
  if (GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor) && options_.centred) {
    place = centred_rect(monitor.rcWork, width, height);
  }
  SetWindowPos(window_, nullptr, place.left, place.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void WindowShell::show(bool focus) {
  ShowWindow(window_, focus ? SW_SHOW : SW_SHOWNOACTIVATE);
  if (focus) SetForegroundWindow(window_);
}

void WindowShell::minimize() { ShowWindow(window_, SW_MINIMIZE); }

void WindowShell::toggle_maximize() { ShowWindow(window_, is_maximized() ? SW_RESTORE : SW_MAXIMIZE); }

void WindowShell::close() { PostMessageW(window_, WM_CLOSE, 0, 0); }

bool WindowShell::is_maximized() const { return window_ != nullptr && IsZoomed(window_) != FALSE; }

void WindowShell::start_move_drag() {
  post([this] { begin_system_drag(HTCAPTION); });
}

void WindowShell::start_resize_drag(ResizeDirection direction) {
  post([this, code = resize_hit_code(direction)] { begin_system_drag(code); });
}

void WindowShell::begin_system_drag(WPARAM hit_code) {
  if (window_ == nullptr || !primary_button_down()) return;
  // A maximised window has no edges to pull; moving it restores it, as the
  // system does for any window dragged by its caption.
  if (hit_code != HTCAPTION && is_maximized()) return;
  POINT cursor{};
  GetCursorPos(&cursor);
  // The press went to the webview's window, which holds the capture; the
  // system's loop needs it. The call returns when the button comes up.
  ReleaseCapture();
  SendMessageW(window_, WM_NCLBUTTONDOWN, hit_code, screen_point(cursor));
}

void WindowShell::post(std::function<void()> task) {
  std::lock_guard lock(posted_mutex_);
  if (post_target_ == nullptr) return;
  posted_.push_back(std::move(task));
  PostMessageW(post_target_, RUN_POSTED, 0, 0);
}

void WindowShell::run_posted() {
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(posted_mutex_);
    tasks.swap(posted_);
  }
  for (auto& task : tasks) {
    try {
      task();
    } catch (...) {
      // Nothing posted here may take the event loop down.
    }
  }
}

void WindowShell::exit_with(int code) {
  exit_code_ = code;
  close();
}

int WindowShell::run_loop() {
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return message.message == WM_QUIT ? static_cast<int>(message.wParam) : exit_code_;
}

LRESULT CALLBACK WindowShell::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* self = static_cast<WindowShell*>(create->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<WindowShell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return self->handle_message(message, wparam, lparam);
}

LRESULT WindowShell::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCALCSIZE: {
      if (wparam == TRUE && is_maximized()) {
        // A maximised window is placed with its (invisible) frame beyond
        // the screen's edges; keep the client area on the screen.
        auto* sizes = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
        const UINT scale = dpi();
        const int frame_x = GetSystemMetricsForDpi(SM_CXFRAME, scale) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, scale);
        const int frame_y = GetSystemMetricsForDpi(SM_CYFRAME, scale) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, scale);
        sizes->rgrc[0].left += frame_x;
        sizes->rgrc[0].right -= frame_x;
        sizes->rgrc[0].top += frame_y;
        sizes->rgrc[0].bottom -= frame_y;
      }
      return 0;  // the whole window is client area: no caption, no frame
    }
    case WM_NCHITTEST:
      // The page draws its own handles and asks for drags itself; the
      // window has no edges of its own to grab.
      return HTCLIENT;
    case WM_NCACTIVATE:
      // Without this the system repaints a caption that is not there.
      return TRUE;
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      limits->ptMinTrackSize.x = physical_pixels(options_.min_width, dpi());
      limits->ptMinTrackSize.y = physical_pixels(options_.min_height, dpi());
      return 0;
    }
    case WM_WINDOWPOSCHANGING: {
      // The minimum holds for every way of sizing the window, not only the
      // system's resize loop.
      auto* position = reinterpret_cast<WINDOWPOS*>(lparam);
      if ((position->flags & SWP_NOSIZE) == 0 && !is_maximized() && IsIconic(window_) == FALSE) {
        position->cx = std::max(position->cx, physical_pixels(options_.min_width, dpi()));
        position->cy = std::max(position->cy, physical_pixels(options_.min_height, dpi()));
      }
      break;
    }
    case WM_SIZE:
      if (wparam != SIZE_MINIMIZED) listener_.on_resized(client_rect());
      return 0;
    case WM_MOVE:
    case WM_MOVING:
      listener_.on_moved();
      break;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SETFOCUS:
      // The window itself shows nothing: the keyboard belongs to its content.
      listener_.on_focused();
      return 0;
    case RUN_POSTED:
      run_posted();
      return 0;
    case WM_CLOSE:
      DestroyWindow(window_);
      return 0;
    case WM_DESTROY: {
      std::deque<std::function<void()>> dropped;  // destroyed outside the lock
      {
        std::lock_guard lock(posted_mutex_);
        post_target_ = nullptr;
        dropped.swap(posted_);
      }
      listener_.on_destroying();
      if (!destroying_quietly_) PostQuitMessage(exit_code_);
      return 0;
    }
    case WM_NCDESTROY:
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      window_ = nullptr;
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

}  // namespace quillmoor
