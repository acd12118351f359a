#pragma once
// The webview window host: one native window showing the embedded page and
// the services the page may use (window operations, native dialogs, the URL
// opener). The bridge between that page and the commands is the portable
// `PageSession`; each platform adapts its toolkit to it in its own files
// (window_host_linux.cpp: GTK 3 + WebKitGTK; window_host_win.cpp and
// page_adapter_win.cpp: Win32 + WebView2); nothing outside those files sees
// a toolkit type. Both talk to their page through the text framing of
// page_channel.hpp.
//
// Threads: everything here runs on the thread that calls `run_window_host`,
// which becomes the event-loop thread. Commands marked for the async runtime
// and the scan threads reach it only through the session's event channel
// (`PageHost::post_to_main`).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/session/app_config.hpp"
#include "app/session/page_channel.hpp"
#include "app/session/webview_profile.hpp"
#include "commands/command_table.hpp"

namespace quillmoor {

class WindowHost : public ScriptPageHost {
 public:
  // The platform's handle of the window labelled `label` (an HWND on
  // Windows); nullptr when there is no such window or no such handle.
  virtual void* native_window(std::string_view label) const = 0;
};

struct HostError {
  std::string text;
  // The window could not be shown because its web view is missing or would
  // not start (not for other failures): the program may offer another way in.
  bool webview_unavailable = false;
};

// What start-up hands the host before the configuration exists.
struct HostAssembly {
  // Run once, after the main window exists and before the event loop.
  std::function<void(const WindowHost&)> startup_step;
  // Run once, on the event loop, when the page first speaks to the host: it
  // has loaded and runs (a window shown and navigated may still be blank).
  std::function<void()> page_loaded;
  CommandTable commands;
  // The program's arguments after its name, for `initial_path`.
  std::vector<std::string> arguments;
  // Where the webview keeps its profile; nullopt leaves it to the webview.
  std::optional<WebviewProfile> profile;
  // Lets WebKit's WebDriver drive the window (tests only).
  bool automation = false;
};

// Creates the main window on the embedded page and runs the event loop until
// the window is closed or an exit is requested. Returns the exit code, or why
// the host could not start (before any event loop ran).
std::variant<int, HostError> run_window_host(HostAssembly assembly, AppConfig config);

}  // namespace quillmoor
