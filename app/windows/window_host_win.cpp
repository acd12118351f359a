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
//
// Failures of the view's processes are decided by `ProcessFailurePolicy`
// and acted on from a posted task, never inside WebView2's handler (a
// reload, a new environment or a message box there would re-enter the
// runtime that is calling). Whatever ends the program after start-up says
// why in a message box first: the window has no frame, so a silent exit
// looks like a crash.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/session/fatal_message.hpp"
#include "app/session/host_script.hpp"
#include "app/session/window_host.hpp"
#include "app/windows/native_dialogs_win.hpp"
#include "app/windows/page_adapter_win.hpp"
#include "app/windows/process_failure_policy_win.hpp"
#include "app/windows/url_opener_win.hpp"
#include "app/windows/webview2_win.hpp"
#include "app/windows/window_shell_win.hpp"
#include "core/base/utf8.hpp"
#include "core/desktop/win_handles_win.hpp"
#include "product/product.hpp"

namespace quillmoor {
namespace {

// The page's virtual origin. Every request to it is answered from the
// embedded assets; nothing on the network is ever asked. https makes it a
// secure context, like the page's origin on every platform.
constexpr std::string_view ORIGIN = "https://quillmoor.localhost/";

constexpr int FAILURE_EXIT = 1;
constexpr std::string_view RELOAD_PAGE = "Reload page";
constexpr std::string_view KEEP_WAITING = "Keep waiting";

std::wstring widen(std::string_view text) {
  const std::u16string units = utf8_to_utf16(text);
  return std::wstring(units.begin(), units.end());
}

class WinHost {
 public:
  WinHost(HostAssembly assembly, AppConfig config)
      : assembly_(std::move(assembly)),
        config_(std::move(config)),
        opener_(config_.permissions.url_forms,
                [this](std::function<void()> task) {
                  if (shell_) shell_->post(std::move(task));
                }),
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
  void on_view_ready();
  void on_view_failed(std::string description);
  void on_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON reason,
                         int exit_code);
  void ask_about_hang();
  // Says why in a message box, then ends the loop with FAILURE_EXIT.
  void fail_for_good(const std::string& text);

  HostAssembly assembly_;
  AppConfig config_;
  UrlOpenerWin opener_;
  NativeDialogsWin dialogs_;
  PageAdapter adapter_;
  std::unique_ptr<WindowShell> shell_;
  std::unique_ptr<Webview2> webview_;
  // The view has been ready once: from then on, failures are the running
  // window's, not the start's.
  bool ready_ = false;
  std::optional<std::string> failure_;
  ProcessFailurePolicy failure_policy_;
  bool asking_about_hang_ = false;
  bool failing_ = false;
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

  PageSessionSetup session = main_window_session(config_, std::move(assembly_.commands), std::move(assembly_.arguments),
                                                 std::string(ORIGIN), PageServices{&adapter_, &dialogs_, &opener_});
  session.first_heard = std::move(assembly_.page_loaded);
  adapter_.start_session(std::move(session));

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
  events.ready = [this] { on_view_ready(); };
  events.failed = [this](std::string description) { on_view_failed(std::move(description)); };
  events.message = [this](std::string_view text, std::string_view source) {
    failure_policy_.on_sign_of_life(FailureClock::now());
    adapter_.on_web_message(text, source);
  };
  events.open_external = [this](const std::string& url) { opener_.open_url(url); };
  events.process_failed = [this](COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON reason,
                                 int exit_code) {
    shell_->post([this, kind, reason, exit_code] { on_process_failed(kind, reason, exit_code); });
  };
  auto started = Webview2::start(shell_->handle(), std::move(setup), std::move(events));
  if (auto* error = std::get_if<std::string>(&started)) return HostError{*error, true};
  webview_ = std::move(std::get<std::unique_ptr<Webview2>>(started));

  // The view is created asynchronously; the host has not started until it
  // exists, so its failure is still a start-up failure.
  MSG message{};
  while (!ready_ && !failure_ && GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (failure_) return HostError{*failure_, true};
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

void WinHost::on_view_ready() {
  if (!ready_) {
    ready_ = true;  // `create` goes on from here
    return;
  }
  // The view was made again after its browser ended: it fills the window
  // again and has already asked for the page.
  adapter_.set_surface(webview_.get());
  if (GetForegroundWindow() == shell_->handle()) webview_->focus();
}

void WinHost::on_view_failed(std::string description) {
  if (!ready_) {
    failure_ = std::move(description);  // `create` reports it
    return;
  }
  shell_->post([this, description = std::move(description)] {
    fail_for_good("Quillmoor's window lost its web view and could not make it again (" + description +
                  "). Start Quillmoor again.");
  });
}

void WinHost::on_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON reason,
                                int exit_code) {
  // The box that says why the program gives up runs a loop of its own: a
  // failure posted meanwhile must not build a view the exit then tears down.
  if (failing_) return;
  const std::string what = describe_process_failure(kind, reason, exit_code);
  const ProcessFailureAction action = failure_policy_.on_failure(kind, FailureClock::now());
  const char* doing = "";
  switch (action.kind) {
    case ProcessFailureAction::Kind::none:
      break;
    case ProcessFailureAction::Kind::reload:
      doing = "; loading the page again";
      break;
    case ProcessFailureAction::Kind::recreate_view:
      doing = "; making the view again";
      break;
    case ProcessFailureAction::Kind::ask_hang:
      doing = "; asking whether to wait";
      break;
    case ProcessFailureAction::Kind::fatal:
      doing = "; giving up";
      break;
  }
  std::fprintf(stderr, "quillmoor: %s%s\n", what.c_str(), doing);
  std::fflush(stderr);

  switch (action.kind) {
    case ProcessFailureAction::Kind::none:
      return;
    case ProcessFailureAction::Kind::reload:
      webview_->reload();
      return;
    case ProcessFailureAction::Kind::recreate_view:
      // No scripts for a view that is gone; the new one is attached when
      // it is ready.
      adapter_.set_surface(nullptr);
      if (auto error = webview_->recreate()) {
        fail_for_good("Quillmoor's window lost its web view and could not make it again (" + *error +
                      "). Start Quillmoor again.");
      }
      return;
    case ProcessFailureAction::Kind::ask_hang:
      ask_about_hang();
      return;
    case ProcessFailureAction::Kind::fatal:
      fail_for_good(action.text + "\n\n(" + what + ")");
      return;
  }
}

void WinHost::ask_about_hang() {
  // The dialog runs a loop of its own, in which more reports arrive; one
  // question at a time.
  if (asking_about_hang_ || failing_) return;
  asking_about_hang_ = true;
  MessageDialogRequest request;
  request.title = std::string(PRODUCT_NAME);
  request.message =
      "The page has not responded for a minute. It may still be busy (a very large folder takes a while), or it "
      "may be stuck.\n\nReload the page, or keep waiting?";
  request.level = MessageLevel::warning;
  // Closing the dialog keeps waiting: nothing is lost by it.
  request.buttons = {std::string(RELOAD_PAGE), std::string(KEEP_WAITING)};
  dialogs_.show_message(std::move(request), [this](std::string pressed) {
    asking_about_hang_ = false;
    if (failing_ || pressed != RELOAD_PAGE) return;
    failure_policy_.on_reloaded();
    webview_->reload();
  });
}

void WinHost::fail_for_good(const std::string& text) {
  if (failing_) return;  // the box below runs a loop of its own
  failing_ = true;
  std::fprintf(stderr, "quillmoor: %s\n", text.c_str());
  std::fflush(stderr);
  show_fatal_message(text);
  shell_->exit_with(FAILURE_EXIT);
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
