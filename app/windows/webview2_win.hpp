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
// of `ready` / `failed` is called later from the message loop. Every
// WebView2 event reaches `Webview2Events` on that thread.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/session/asset_table.hpp"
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
  std::function<void()> ready;
  // Creation failed, or the browser process is gone for good.
  std::function<void(std::string description)> failed;
  // The page posted `text`; `source` is the address of the page that did.
  std::function<void(std::string_view text, std::string_view source)> message;
  // A link outside the app that may be handed to the system's handler.
  std::function<void(const std::string& url)> open_external;
  // The page's renderer died; the view reloads it.
  std::function<void()> page_crashed;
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

  // WebviewSurface
  void execute_script(const std::string& script) override;
  void set_bounds(const RECT& bounds) override;
  void focus() override;

 private:
  struct Parts;
  Webview2(HWND window, Webview2Setup setup, Webview2Events events);
  // Shared with the WebView2 callbacks, which hold it weakly: a callback
  // that arrives after the view is gone finds nothing.
  std::shared_ptr<Parts> parts_;
};

}  // namespace quillmoor
