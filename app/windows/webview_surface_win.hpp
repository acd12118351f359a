#pragma once
// The little the Windows host needs of the webview once it exists: running
// a script in the page and fitting the view to the window. WebView2 stands
// behind it in the program (webview2_win.cpp); tests put a fake in its
// place, so the host's handling of the page's messages runs without a
// webview runtime.
//
// Threads: the event-loop thread only.
#include <windows.h>

#include <string>

namespace quillmoor {

class WebviewSurface {
 public:
  virtual ~WebviewSurface() = default;
  // Scripts run in the page in the order they are given.
  virtual void execute_script(const std::string& script) = 0;
  // The view's place inside the window's client area, in physical pixels.
  virtual void set_bounds(const RECT& bounds) = 0;
  // Hands the keyboard to the page (the window was activated).
  virtual void focus() = 0;
  // The window moved on the screen: the view places its popups (menus,
  // tooltips, the IME's window) in screen coordinates and must hear of it.
  virtual void notify_moved() = 0;
};

}  // namespace quillmoor
