// The window host on Windows: a frameless Win32 window (`WindowShell`)
// filled by one WebView2 view (`Webview2`), adapted to the portable
// `PageSession` by `PageAdapter`. This file only assembles them and runs the
// message loop.
//
// Ownership: `WinHost` lives on the stack of `run_window_host` and owns, in
// order, the opener, the dialogs, the adapter (which owns the page session
// and serves the window operations; the opener and the dialogs are the
// session's other two services), the window and the view. Teardown ends the
// session first (joining its workers while the window can still take their
// posts), then the view, then the window.
//
// Threads: everything here runs on the thread that called
// `run_window_host`, in a single-threaded COM apartment, which becomes the
// event-loop thread. Scan threads and async workers reach it only through
// the session's event channel, which ends in `WindowShell::post`.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/session/host_script.hpp"
#include "app/windows/native_dialogs_win.hpp"
#include "app/windows/page_adapter_win.hpp"
#include "app/windows/url_opener_win.hpp"
#include "app/windows/webview2_win.hpp"
#include "app/session/window_host.hpp"
#include "app/windows/window_shell_win.hpp"
#include "core/base/utf8.hpp"
#include "core/desktop/win_handles_win.hpp"

namespace quillmoor {
namespace {

// The page's virtual origin. Every request to it is answered from the
// embedded assets; nothing on the network is ever asked. https makes it a
// secure context, like the page's origin on every platform.
constexpr std::string_view ORIGIN = "https://quillmoor.localhost/";

// A renderer that dies again this soon after a reload is not reloaded again.
constexpr ULONGLONG CRASH_RELOAD_WINDOW_MS = 10'000;

std::wstring widen(std::string_view text) {
  const std::u16string units = utf8_to_utf16(text);
  return std::wstring(units.begin(), units.end());
}

class WinHost {
 public:
  WinHost(HostAssembly assembly, AppConfig config)
      : assembly_(std::move(assembly)),
        config_(std::move(config)),
        opener_(config_.permissions.url_forms),
        adapter_(config_.main_window.label) {}
  WinHost(const WinHost&) = delete;
  WinHost& operator=(const WinHost&) = delete;

  ~WinHost() {
    adapter_.end_session();
    adapter_.set_surface(nullptr);
    webview_.reset();
    shell_.reset();
  }

  std::optional<HostError> create();
  int run() { return shell_->run_loop(); }

 private:
  void on_page_crashed();

  HostAssembly assembly_;
  AppConfig config_;
  UrlOpenerWin opener_;
  NativeDialogsWin dialogs_;
  PageAdapter adapter_;
  std::unique_ptr<WindowShell> shell_;
  std::unique_ptr<Webview2> webview_;
  bool ready_ = false;
  std::optional<std::string> failure_;
  ULONGLONG last_crash_reload_ = 0;
};

std::optional<HostError> WinHost::create() {
  // Checked before any window exists: on a fresh machine a missing runtime
  // is the likeliest failure, and it must read plainly.
  if (auto missing = webview2_unavailable()) return HostError{*missing, true};

  const MainWindowConfig& window = config_.main_window;
  ShellOptions options;
  options.title = widen(window.title);
  options.width = window.width;
  options.height = window.height;
  options.min_width = window.min_width;
  options.min_height = window.min_height;
  options.centred = window.centred;
  options.dark = window.theme == WindowTheme::dark;
  options.transparent = window.transparent;
  options.icon_rgba = config_.window_icon;
  options.icon_size = static_cast<int>(WINDOW_ICON_SIZE);
  auto created = WindowShell::create(options, adapter_);
  if (auto* error = std::get_if<std::string>(&created)) return HostError{*error};
  shell_ = std::move(std::get<std::unique_ptr<WindowShell>>(created));
  adapter_.set_shell(shell_.get());
  dialogs_.set_shell(shell_.get());

  adapter_.start_session(main_window_session(config_, std::move(assembly_.commands), std::move(assembly_.arguments),
                                             std::string(ORIGIN), PageServices{&adapter_, &dialogs_, &opener_}));

  Webview2Setup setup;
  if (assembly_.profile) setup.user_data_folder = assembly_.profile->data_dir.wstring();
  setup.origin = std::string(ORIGIN);
  setup.page = window.page;
  setup.host_script = std::string(host_script());
  setup.assets = config_.assets;
  setup.content_security_policy = config_.content_security_policy;
  setup.url_forms = config_.permissions.url_forms;
  setup.transparent = window.transparent;
#ifndef NDEBUG
  setup.dev_tools = true;
#endif
  Webview2Events events;
  events.ready = [this] { ready_ = true; };
  events.failed = [this](std::string description) {
    if (!ready_) {
      failure_ = std::move(description);
    } else if (shell_) {
      shell_->exit_with(1);  // the browser is gone; the window cannot show anything again
    }
  };
  events.message = [this](std::string_view text, std::string_view source) { adapter_.on_web_message(text, source); };
  events.open_external = [this](const std::string& url) { opener_.open_url(url); };
  events.page_crashed = [this] { on_page_crashed(); };
  auto started = Webview2::start(shell_->handle(), std::move(setup), std::move(events));
  if (auto* error = std::get_if<std::string>(&started)) return HostError{*error};
  webview_ = std::move(std::get<std::unique_ptr<Webview2>>(started));

  // The view is created asynchronously; the host has not started until it
  // exists, so its failure is still a start-up failure.
  MSG message{};
  while (!ready_ && !failure_ && GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (failure_) return HostError{*failure_};
  if (!ready_) return HostError{"the window was closed before the view was ready"};

  adapter_.set_surface(webview_.get());
  webview_->navigate_home();
  if (window.visible) {
    shell_->show(window.focus);
    if (window.focus) webview_->focus();
  }
  if (assembly_.startup_step) assembly_.startup_step(adapter_);
  return std::nullopt;
}

void WinHost::on_page_crashed() {
  // The window has no frame of its own: without its page it could not even
  // be closed. Load the page again; a page that dies again at once would
  // only loop, so the window then closes instead.
  const ULONGLONG now = GetTickCount64();
  if (last_crash_reload_ != 0 && now - last_crash_reload_ < CRASH_RELOAD_WINDOW_MS) {
    shell_->exit_with(1);
    return;
  }
  last_crash_reload_ = now;
  webview_->reload();
}

}  // namespace

std::variant<int, HostError> run_window_host(HostAssembly assembly, AppConfig config) {
  if (config.assets == nullptr) return HostError{"no page to show"};
  // WebView2 and the shell's dialogs need a single-threaded apartment on
  // the loop thread; it is left when the host is gone.
  win::ComApartment apartment;
  WinHost host(std::move(assembly), std::move(config));
  if (auto error = host.create()) return *error;
  return host.run();
}

}  // namespace quillmoor
