#pragma once
// The Windows host's page side, minus the webview itself: it is the
// `WindowHost` the page session and start-up see and the page's window
// operations service, forwarding those operations to the `WindowShell`,
// scripts to the `WebviewSurface`, and the page's posted texts (with the
// address of the page that sent them) through the framing of
// page_channel.hpp to the `PageSession`. It is also the shell's listener:
// the view follows the window's size and place, and the page hears
// "window:resized".
// The dialogs and the opener are services of their own, handed to the
// session beside this one.
//
// Ownership: the adapter owns the page session; the shell, the surface and
// the services named in the session's setup belong to the caller and must
// outlive the session (`end_session`, or the adapter's destruction, comes
// first). The page's lifetime ends when the shell's window is destroyed
// (`on_destroying`), which tells the session; its event channel then drops
// whatever was meant for the page.
//
// Threads: the event-loop thread only, except `post_to_main`, which any
// thread may call (it goes through the shell's locked queue).
#include <memory>
#include <string>

#include "app/session/page_session.hpp"
#include "app/windows/webview_surface_win.hpp"
#include "app/session/window_host.hpp"
#include "app/session/window_ops.hpp"
#include "app/windows/window_shell_win.hpp"

namespace quillmoor {

class PageAdapter final : public WindowHost, public WindowOps, public WindowShell::Listener {
 public:
  explicit PageAdapter(std::string label) : label_(std::move(label)) {}
  PageAdapter(const PageAdapter&) = delete;
  PageAdapter& operator=(const PageAdapter&) = delete;
  ~PageAdapter() override { end_session(); }

  void set_shell(WindowShell* shell) { shell_ = shell; }
  // The view, once it exists; nullptr when it is gone. Scripts for a page
  // without a view are dropped.
  void set_surface(WebviewSurface* surface);
  // `setup.services.window` is normally this adapter.
  void start_session(PageSessionSetup setup);
  // Drops the page for good and joins the session's workers.
  void end_session();

  // A message the page posted, and the address of the page that posted it.
  void on_web_message(std::string_view text, std::string_view source);

  // WindowShell::Listener
  void on_resized(const RECT& client) override;
  void on_moved() override;
  void on_focused() override;
  void on_destroying() override;

  // WindowOps
  void minimize() override;
  void toggle_maximize() override;
  void close() override;
  bool is_maximized() const override;
  void start_move_drag() override;
  void start_resize_drag(ResizeDirection direction) override;

  // WindowHost
  void* native_window(std::string_view label) const override;

  // ScriptPageHost
  void post_to_page(const std::string& script) override;
  void post_to_main(std::function<void()> task) override;
  void exit_with(int code) override;

 private:
  std::string label_;
  WindowShell* shell_ = nullptr;
  WebviewSurface* surface_ = nullptr;
  std::unique_ptr<PageSession> session_;
  RECT last_client_{};
};

}  // namespace quillmoor
