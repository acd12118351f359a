#pragma once
// The Windows host's page side, minus the webview itself: it is the
// `WindowHost` the page session and start-up see, forwarding window
// operations to the `WindowShell`, scripts to the `WebviewSurface`, dialogs
// and the opener to their modules, and the page's messages (with the
// address of the page that sent them) to the `PageSession`. It is also the
// shell's listener: the view follows the window's size and the page hears
// "window:resized".
//
// Ownership: the adapter owns the page session; the shell, the surface, the
// dialogs and the opener belong to the caller and must outlive the session
// (`end_session`, or the adapter's destruction, comes first).
//
// Threads: the event-loop thread only, except `post_to_main`, which any
// thread may call (it goes through the shell's locked queue).
#include <memory>
#include <string>

#include "app/session/native_dialogs.hpp"
#include "app/session/page_session.hpp"
#include "app/session/url_opener.hpp"
#include "app/windows/webview_surface_win.hpp"
#include "app/session/window_host.hpp"
#include "app/windows/window_shell_win.hpp"

namespace quillmoor {

class PageAdapter final : public WindowHost, public WindowShell::Listener {
 public:
  PageAdapter(std::string label, NativeDialogs& dialogs, UrlOpener& opener)
      : label_(std::move(label)), dialogs_(dialogs), opener_(opener) {}
  PageAdapter(const PageAdapter&) = delete;
  PageAdapter& operator=(const PageAdapter&) = delete;
  ~PageAdapter() override { end_session(); }

  void set_shell(WindowShell* shell) { shell_ = shell; }
  // The view, once it exists; nullptr when it is gone. Scripts for a page
  // without a view are dropped.
  void set_surface(WebviewSurface* surface);
  void start_session(PageSessionSetup setup);
  // Drops the page for good and joins the session's workers.
  void end_session();

  // A message the page posted, and the address of the page that posted it.
  void on_web_message(std::string_view text, std::string_view source);

  // WindowShell::Listener
  void on_resized(const RECT& client) override;
  void on_focused() override;
  void on_destroying() override;

  // WindowOps
  void minimize() override;
  void toggle_maximize() override;
  void close() override;
  bool is_maximized() const override;
  void start_move_drag() override;
  void start_resize_drag(ResizeDirection direction) override;

  // NativeDialogs
  void pick_folder(std::string title, std::function<void(std::optional<std::string>)> done) override {
    dialogs_.pick_folder(std::move(title), std::move(done));
  }
  void pick_file(std::string title, std::vector<FileFilter> filters,
                 std::function<void(std::optional<std::string>)> done) override {
    dialogs_.pick_file(std::move(title), std::move(filters), std::move(done));
  }
  void show_message(MessageDialogRequest request, std::function<void(std::string)> done) override {
    dialogs_.show_message(std::move(request), std::move(done));
  }

  // UrlOpener
  std::optional<std::string> open_url(const std::string& url) override { return opener_.open_url(url); }

  // WindowHost
  void* native_window(std::string_view label) const override;

  // PageHost
  void post_to_page(const std::string& script) override;
  void post_to_main(std::function<void()> task) override;
  void exit_with(int code) override;

 private:
  std::string label_;
  NativeDialogs& dialogs_;
  UrlOpener& opener_;
  WindowShell* shell_ = nullptr;
  WebviewSurface* surface_ = nullptr;
  std::unique_ptr<PageSession> session_;
  RECT last_client_{};
};

}  // namespace quillmoor
