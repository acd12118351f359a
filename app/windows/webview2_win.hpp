#pragma once
// The page's view on Windows: a WebView2 controller filling the main
// window, showing the embedded page from a virtual origin whose every
// request is answered from memory. WebView2Loader.dll is loaded at run time
// from beside the executable, so a missing DLL or a missing WebView2 runtime
// is a clear error rather than a loader crash.
//
// Ownership: `Webview2` owns the loader module and, in order, the
// environment, the controller and the view (released in reverse, the module
// last). The window it fills belongs to the caller and must outlive it.
//
// Threads: the event-loop thread only, which must be in a single-threaded
// COM apartment. Creation is asynchronous: `start` returns at once and one
// of `ready` / `failed` is called later from the message loop; so does
// `recreate`. Every WebView2 event reaches `Webview2Events` on that thread,
// inside WebView2's own handler: what takes long or pumps messages belongs
// in a posted task.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/session/asset_table.hpp"
#include "app/windows/process_failure_policy_win.hpp"
#include "app/windows/webview_surface_win.hpp"

namespace quillmoor {

struct Webview2Setup {
  // The profile folder; empty leaves it to WebView2.
  std::wstring user_data_folder;
  // The virtual origin, with its closing slash: "https://quillmoor.localhost/".
  std::string origin;
  // The page the origin's root stands for ("index.html").
  std::string page;
  std::string host_script;
  const AssetTable* assets = nullptr;
  std::string content_security_policy;
  std::vector<std::string> url_forms;
  bool transparent = true;
  bool dev_tools = false;
};

struct Webview2Events {
  // The view exists (after `start`, and again after each `recreate`).
  std::function<void()> ready;
  // Creating the view failed (after `start` or `recreate`).
  std::function<void(std::string description)> failed;
  // The page posted `text`; `source` is the address of the page that did.
  std::function<void(std::string_view text, std::string_view source)> message;
  // A link outside the app that may be handed to the system's handler.
  std::function<void(const std::string& url)> open_external;
  // One of the runtime's processes failed; the view does nothing about it
  // by itself. `reason` is UNEXPECTED and `exit_code` 0 where an older
  // runtime does not say.
  std::function<void(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON reason, int exit_code)>
      process_failed;
};

// The asset path a request for `url` names, when `url` lies inside `origin`:
// query and fragment dropped, the origin's root standing for `page`.
// nullopt for any other address.
std::optional<std::string> asset_path_for(std::string_view url, std::string_view origin, std::string_view page);

// Why the program cannot show its window, plainly, when WebView2Loader.dll
// or the WebView2 runtime is missing; nullopt when both are there.
std::optional<std::string> webview2_unavailable();

class Webview2 final : public WebviewSurface {
 public:
  // Fails at once (with `webview2_unavailable`'s text, or the system's) when
  // WebView2 cannot even be asked for an environment.
  static std::variant<std::unique_ptr<Webview2>, std::string> start(HWND window, Webview2Setup setup,
                                                                     Webview2Events events);
  Webview2(const Webview2&) = delete;
  Webview2& operator=(const Webview2&) = delete;
  ~Webview2() override;

  // Loads the origin's root page (after the host script is in place).
  void navigate_home();
  void reload();
  // Makes the view again after its browser process ended: the old objects
  // are closed and released (whatever they still raise is ignored), a new
  // environment is asked for with the same profile, and the new view is
  // set up and loads the origin's root page; `ready` or `failed` follows.
  // Fails at once only when the environment cannot even be asked for.
  std::optional<std::string> recreate();

  // WebviewSurface
  void execute_script(const std::string& script) override;
  void set_bounds(const RECT& bounds) override;
  void focus() override;
  void notify_moved() override;

 private:
  struct Parts;
  Webview2(HWND window, Webview2Setup setup, Webview2Events events);
  // Shared with the WebView2 callbacks, which hold it weakly: a callback
  // that arrives after the view is gone finds nothing.
  std::shared_ptr<Parts> parts_;
};

}  // namespace quillmoor
