#pragma once
// The main window without its content: one frameless Win32 window whose
// client area covers the whole window (the page draws its own bar, buttons,
// outline and resize handles), sized in logical pixels at the window's DPI,
// centred on its monitor, never smaller than its minimum, with the system's
// move, resize, maximise and minimise behaviour started on the page's
// request. It knows nothing of the webview that fills it, so it can be
// driven and tested on its own.
//
// Ownership: `WindowShell` owns its window (destroyed with it at the latest)
// and the window's icons; the listener belongs to the caller and must
// outlive the window.
//
// Threads: created, used and destroyed on one thread, the event-loop thread,
// which must run the message loop (`run_loop`). `post` is the one call made
// from other threads: it queues the task under a lock and wakes the loop
// with PostMessageW; tasks posted once the window is gone are dropped.
#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <variant>

#include "app/session/window_ops.hpp"

namespace quillmoor {

// Sizes in logical (device-independent) pixels.
struct ShellOptions {
  std::wstring title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool centred = true;
  bool dark = true;
  // What the content leaves unpainted shows the desktop (where the system
  // compositor allows it).
  bool transparent = false;
  // Square RGBA image, 8 bits per channel, rows from the top; empty for the
  // system's default icon.
  std::span<const unsigned char> icon_rgba;
  int icon_size = 0;
};

// Logical to physical pixels at `dpi` (96 is 100 %).
int physical_pixels(int logical, UINT dpi);
// A `width` x `height` rectangle centred in `work_area`; a window larger than
// the work area keeps its top-left corner inside it.
RECT centred_rect(const RECT& work_area, int width, int height);
// The system's resize-border hit code for the page's resize handle.
WPARAM resize_hit_code(ResizeDirection direction);

class WindowShell {
 public:
  class Listener {
   public:
    virtual ~Listener() = default;
    // The client area changed size (physical pixels), or the window was
    // maximised or restored.
    virtual void on_resized(const RECT& client) = 0;
    // The window moved on the screen (its size may be unchanged).
    virtual void on_moved() = 0;
    // The window has the keyboard focus (it was activated).
    virtual void on_focused() = 0;
    // The window is being destroyed; its child windows still exist.
    virtual void on_destroying() = 0;
  };

  // Creates the window hidden, at its size and place; nothing is shown until
  // `show`. Fails with the system's description.
  static std::variant<std::unique_ptr<WindowShell>, std::string> create(const ShellOptions& options,
                                                                         Listener& listener);
  WindowShell(const WindowShell&) = delete;
  WindowShell& operator=(const WindowShell&) = delete;
  ~WindowShell();

  HWND handle() const { return window_; }
  UINT dpi() const;
  RECT client_rect() const;
  void show(bool focus);

  void minimize();
  void toggle_maximize();
  // The system's close gesture: the window is destroyed and the loop ends.
  // Posted, so a caller inside a webview callback is never torn down under
  // its own feet.
  void close();
  bool is_maximized() const;
  // The system's move or resize loop, following the primary button that is
  // down when the request is served; without a press under way nothing
  // happens. Served from the message loop, never inside the caller, whose
  // webview callback must not host a modal loop.
  void start_move_drag();
  void start_resize_drag(ResizeDirection direction);

  // Any thread: runs `task` on the loop thread, later, never in place.
  void post(std::function<void()> task);
  // Closes the window; `run_loop` then returns `code`.
  void exit_with(int code);
  // Runs the thread's message loop until the window is gone.
  int run_loop();

 private:
  struct IconDeleter {
    void operator()(HICON icon) const { DestroyIcon(icon); }
  };
  using IconHandle = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

  WindowShell(const ShellOptions& options, Listener& listener) : options_(options), listener_(listener) {}
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
  void place_initially();
  void run_posted();
  void begin_system_drag(WPARAM hit_code);

  ShellOptions options_;
  Listener& listener_;
  HWND window_ = nullptr;
  IconHandle icon_;
  int exit_code_ = 0;
  bool destroying_quietly_ = false;  // destroyed by the destructor, not by a close

  std::mutex posted_mutex_;
  std::deque<std::function<void()>> posted_;  // guarded by posted_mutex_
  HWND post_target_ = nullptr;                // guarded by posted_mutex_; nullptr once the window is gone
};

}  // namespace quillmoor
