// Threads and ownership: see webview2_win.hpp. Every callback below runs on
// the event-loop thread (WebView2 calls back on the thread that created the
// environment, from its message loop).
#include "app/windows/webview2_win.hpp"

#include <shlwapi.h>

#include <WebView2.h>

#include <atomic>
#include <cstdio>
#include <utility>

#include "app/session/asset_server.hpp"
#include "app/session/url_policy.hpp"
#include "app/windows/webview2_iids_win.hpp"
#include "core/base/utf8.hpp"
#include "core/desktop/win_handles_win.hpp"
#include "wire/wire_contract.hpp"

namespace quillmoor {
namespace {

using win::ComPtr;

constexpr wchar_t LOADER_DLL[] = L"WebView2Loader.dll";
constexpr const char* RUNTIME_HINT =
    "Quillmoor shows its window through the Microsoft Edge WebView2 Runtime. Install the Evergreen WebView2 "
    "Runtime from Microsoft (https://developer.microsoft.com/microsoft-edge/webview2/), then start Quillmoor again.";

using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using BrowserVersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

std::string narrow(std::wstring_view wide) { return utf16_to_utf8(std::u16string(wide.begin(), wide.end())); }

std::wstring widen(std::string_view text) {
  const std::u16string units = utf8_to_utf16(text);
  return std::wstring(units.begin(), units.end());
}

std::string hresult_text(HRESULT result) {
  char text[24];
  std::snprintf(text, sizeof text, "%s0x%08lX", wire::error_code::HRESULT, static_cast<unsigned long>(result));
  return text;
}

// A string the callee allocated with CoTaskMemAlloc, as UTF-8.
std::string take_co_string(LPWSTR text) {
  if (text == nullptr) return {};
  std::string result = narrow(text);
  CoTaskMemFree(text);
  return result;
}

std::wstring executable_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

struct ModuleFree {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};
using Module = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleFree>;

struct Loader {
  Module module;
  CreateEnvironmentFn create_environment = nullptr;
  BrowserVersionFn browser_version = nullptr;
};

// The loader from beside the executable (never from the search path, where
// another program's copy could be found first), and a check that a runtime
// is installed at all.
std::variant<Loader, std::string> load_loader() {
  const std::wstring folder = executable_folder();
  const std::wstring path = folder + L"\\" + LOADER_DLL;
  Loader loader;
  loader.module.reset(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
  if (!loader.module) {
    return "WebView2Loader.dll cannot be loaded from " + narrow(folder) + " (" + win::describe_error(GetLastError()) +
           "). It belongs beside quillmoor.exe: reinstall Quillmoor. " + RUNTIME_HINT;
  }
  loader.create_environment = reinterpret_cast<CreateEnvironmentFn>(
      reinterpret_cast<void*>(GetProcAddress(loader.module.get(), "CreateCoreWebView2EnvironmentWithOptions")));
  loader.browser_version = reinterpret_cast<BrowserVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(loader.module.get(), "GetAvailableCoreWebView2BrowserVersionString")));
  if (loader.create_environment == nullptr || loader.browser_version == nullptr) {
    return "WebView2Loader.dll in " + narrow(folder) + " is not a WebView2 loader: reinstall Quillmoor.";
  }
  LPWSTR version = nullptr;
  const HRESULT found = loader.browser_version(nullptr, &version);
  const std::string version_text = take_co_string(version);
  if (FAILED(found) || version_text.empty()) {
    return "the Microsoft Edge WebView2 Runtime is not installed (" +
           hresult_text(FAILED(found) ? found : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) + "). " + RUNTIME_HINT;
  }
  return loader;
}

// A COM callback object around a C++ function, for the WebView2 handler
// interfaces (each has one `Invoke`). Reference-counted like any COM
// object; it starts with one reference, which the caller's ComPtr takes.
template <class Interface, class Method = decltype(&Interface::Invoke)>
class Callback;

// COM interfaces have no virtual destructor by design: objects end through
// Release, never through a delete of the interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <class Interface, class... Args>
class Callback<Interface, HRESULT (Interface::*)(Args...)> final : public Interface {
 public:
  explicit Callback(std::function<HRESULT(Args...)> body) : body_(std::move(body)) {}

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, __uuidof(Interface)) || IsEqualIID(iid, IID_IUnknown)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT Invoke(Args... args) override {
    try {
      return body_(args...);
    } catch (...) {
      return E_FAIL;  // no exception crosses into WebView2
    }
  }

 private:
  ~Callback() = default;
  std::atomic<ULONG> references_{1};
  std::function<HRESULT(Args...)> body_;
};
#pragma GCC diagnostic pop

// Owns the new callback's first reference for as long as the call that
// hands it to WebView2 (which takes references of its own).
template <class Interface>
class CallbackRef {
 public:
  explicit CallbackRef(Interface* callback) : ptr_(callback) {}
  CallbackRef(const CallbackRef&) = delete;
  CallbackRef& operator=(const CallbackRef&) = delete;
  ~CallbackRef() { ptr_->Release(); }
  Interface* get() const { return ptr_; }

 private:
  Interface* ptr_;
};

template <class Interface, class Body>
CallbackRef<Interface> callback(Body body) {
  return CallbackRef<Interface>(new Callback<Interface>(std::move(body)));
}

// A link the user followed, out of the page or into a new window, goes to
// the system's handler when its scheme is allowed; anything the page opened
// by itself goes nowhere.
template <class Args, class Parts>
void open_if_followed(Args& args, const std::string& uri, const Parts& parts) {
  BOOL by_user = FALSE;
  args.get_IsUserInitiated(&by_user);
  if (by_user && is_openable_url(uri, parts.setup.url_forms) && parts.events.open_external) {
    parts.events.open_external(uri);
  }
}

}  // namespace

std::optional<std::string> asset_path_for(std::string_view url, std::string_view origin, std::string_view page) {
  if (origin.empty() || !url.starts_with(origin)) return std::nullopt;
  std::string_view rest = url.substr(origin.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.empty()) return "/" + std::string(page);
  return "/" + std::string(rest);
}

std::optional<std::string> webview2_unavailable() {
  auto loaded = load_loader();
  if (auto* error = std::get_if<std::string>(&loaded)) return *error;
  return std::nullopt;
}

// The view's COM objects, released in reverse: the view, the controller,
// then the environment.
struct ViewObjects {
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
};

struct Webview2::Parts {
  // What a WebView2 callback holds of the view: weakly (a callback that
  // arrives after the view is gone finds nothing), and only for the view it
  // was registered with (after `recreate`, the old view's stragglers find
  // nothing either).
  struct Link {
    std::weak_ptr<Parts> parts;
    unsigned generation = 0;
    std::shared_ptr<Parts> lock() const {
      auto held = parts.lock();
      return held && held->generation == generation ? held : nullptr;
    }
  };

  HWND window = nullptr;
  Webview2Setup setup;
  Webview2Events events;
  Loader loader;
  std::unique_ptr<ViewObjects> objects = std::make_unique<ViewObjects>();
  unsigned generation = 0;
  RECT bounds{};
  bool script_added = false;
  bool navigate_when_ready = false;
  // This view's browser process has ended: whatever else its objects
  // report is part of the same loss, not news.
  bool browser_gone = false;

  std::optional<std::string> create_environment(const std::shared_ptr<Parts>& self);
  HRESULT on_environment(HRESULT result, ICoreWebView2Environment* created, const Link& link);
  HRESULT on_controller(HRESULT result, ICoreWebView2Controller* created, const Link& link);
  void configure(const Link& link);
  void answer_request(ICoreWebView2WebResourceRequestedEventArgs* args);
  void fail(const std::string& text) {
    if (events.failed) events.failed(text);
  }
};

Webview2::Webview2(HWND window, Webview2Setup setup, Webview2Events events) : parts_(std::make_shared<Parts>()) {
  parts_->window = window;
  parts_->setup = std::move(setup);
  parts_->events = std::move(events);
}

Webview2::~Webview2() {
  if (parts_->objects->controller) parts_->objects->controller->Close();
}

std::variant<std::unique_ptr<Webview2>, std::string> Webview2::start(HWND window, Webview2Setup setup,
                                                                      Webview2Events events) {
  auto loaded = load_loader();
  if (auto* error = std::get_if<std::string>(&loaded)) return *error;
  std::unique_ptr<Webview2> webview(new Webview2(window, std::move(setup), std::move(events)));
  webview->parts_->loader = std::move(std::get<Loader>(loaded));
  if (auto error = webview->parts_->create_environment(webview->parts_)) return *error;
  return webview;
}

std::optional<std::string> Webview2::recreate() {
  Parts& parts = *parts_;
  ++parts.generation;
  // After its browser ended the old controller answers every call with an
  // error; closing it still lets go of its window where it can.
  if (parts.objects->controller) parts.objects->controller->Close();
  parts.objects = std::make_unique<ViewObjects>();
  parts.script_added = false;
  parts.navigate_when_ready = true;
  parts.browser_gone = false;
  return parts.create_environment(parts_);
}

std::optional<std::string> Webview2::Parts::create_environment(const std::shared_ptr<Parts>& self) {
  const Link link{self, generation};
  auto handler = callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [link](HRESULT result, ICoreWebView2Environment* created) -> HRESULT {
        auto parts = link.lock();
        return parts ? parts->on_environment(result, created, link) : S_OK;
      });
  const std::wstring& folder = setup.user_data_folder;
  const HRESULT started =
      loader.create_environment(nullptr, folder.empty() ? nullptr : folder.c_str(), nullptr, handler.get());
  if (SUCCEEDED(started)) return std::nullopt;
  if (started == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
    return "the Microsoft Edge WebView2 Runtime is not installed (" + hresult_text(started) + "). " + RUNTIME_HINT;
  }
  return "cannot start the WebView2 environment (" + hresult_text(started) + ")";
}

HRESULT Webview2::Parts::on_environment(HRESULT result, ICoreWebView2Environment* created, const Link& link) {
  if (FAILED(result) || created == nullptr) {
    fail("cannot create the WebView2 environment (" + hresult_text(FAILED(result) ? result : E_POINTER) + ")");
    return S_OK;
  }
  ViewObjects& live = *objects;
  if (FAILED(created->QueryInterface(__uuidof(ICoreWebView2Environment), live.environment.out())) ||
      !live.environment) {
    fail("cannot reach the WebView2 environment");
    return S_OK;
  }
  auto handler = callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [link](HRESULT done, ICoreWebView2Controller* created_controller) -> HRESULT {
        auto parts = link.lock();
        return parts ? parts->on_controller(done, created_controller, link) : S_OK;
      });
  const HRESULT asked = live.environment->CreateCoreWebView2Controller(window, handler.get());
  if (FAILED(asked)) fail("cannot create the WebView2 view (" + hresult_text(asked) + ")");
  return S_OK;
}

HRESULT Webview2::Parts::on_controller(HRESULT result, ICoreWebView2Controller* created, const Link& link) {
  if (FAILED(result) || created == nullptr) {
    fail("cannot create the WebView2 view (" + hresult_text(FAILED(result) ? result : E_POINTER) + ")");
    return S_OK;
  }
  ViewObjects& live = *objects;
  if (FAILED(created->QueryInterface(__uuidof(ICoreWebView2Controller), live.controller.out())) || !live.controller ||
      FAILED(live.controller->get_CoreWebView2(live.view.out_typed())) || !live.view) {
    fail("cannot reach the WebView2 view");
    return S_OK;
  }
  configure(link);
  if (events.ready) events.ready();
  return S_OK;
}

void Webview2::Parts::configure(const Link& link) {
  ICoreWebView2Controller* controller = objects->controller.get();
  ICoreWebView2* view = objects->view.get();
  GetClientRect(window, &bounds);
  controller->put_Bounds(bounds);
  controller->put_IsVisible(TRUE);

  ComPtr<ICoreWebView2Controller2> controller2;
  if (SUCCEEDED(controller->QueryInterface(__uuidof(ICoreWebView2Controller2), controller2.out()))) {
    // Alpha 0: what the page leaves unpainted shows the window beneath
    // (and through it the desktop); otherwise the page's darkest shade.
    COREWEBVIEW2_COLOR background{};
    background.A = setup.transparent ? 0 : 255;
    background.R = setup.transparent ? 0 : 8;
    background.G = setup.transparent ? 0 : 8;
    background.B = setup.transparent ? 0 : 10;
    controller2->put_DefaultBackgroundColor(background);
  }

  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(view->get_Settings(settings.out_typed())) && settings) {
    settings->put_IsScriptEnabled(TRUE);
    settings->put_IsWebMessageEnabled(TRUE);
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreDevToolsEnabled(setup.dev_tools ? TRUE : FALSE);
    ComPtr<ICoreWebView2Settings3> settings3;
    if (SUCCEEDED(settings->QueryInterface(__uuidof(ICoreWebView2Settings3), settings3.out()))) {
      // Reload, find, print, zoom and the rest are a browser's, not this
      // window's.
      settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    }
    // The window has no frame of its own and the page is its only content:
    // a pinch would zoom the page's own bar and buttons out of reach, and a
    // swipe would navigate away from the only page there is. An older
    // runtime without these settings has neither gesture to turn off.
    ComPtr<ICoreWebView2Settings5> settings5;
    if (SUCCEEDED(settings->QueryInterface(__uuidof(ICoreWebView2Settings5), settings5.out()))) {
      settings5->put_IsPinchZoomEnabled(FALSE);
    }
    ComPtr<ICoreWebView2Settings6> settings6;
    if (SUCCEEDED(settings->QueryInterface(__uuidof(ICoreWebView2Settings6), settings6.out()))) {
      settings6->put_IsSwipeNavigationEnabled(FALSE);
    }
  }

  EventRegistrationToken token{};
  const std::wstring filter = widen(setup.origin) + L"*";
  view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  view->add_WebResourceRequested(callback<ICoreWebView2WebResourceRequestedEventHandler>(
                                     [link](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                                       if (auto parts = link.lock()) parts->answer_request(args);
                                       return S_OK;
                                     })
                                     .get(),
                                 &token);

  view->add_NavigationStarting(
      callback<ICoreWebView2NavigationStartingEventHandler>([link](ICoreWebView2*,
                                                                   ICoreWebView2NavigationStartingEventArgs* args) {
        auto parts = link.lock();
        if (!parts) return S_OK;
        LPWSTR raw = nullptr;
        args->get_Uri(&raw);
        const std::string uri = take_co_string(raw);
        if (uri.starts_with(parts->setup.origin)) return S_OK;
        // The page never leaves its origin; a link elsewhere that the user
        // followed goes to the system's handler when its scheme allows.
        args->put_Cancel(TRUE);
        open_if_followed(*args, uri, *parts);
        return S_OK;
      }).get(),
      &token);

  view->add_NewWindowRequested(
      callback<ICoreWebView2NewWindowRequestedEventHandler>([link](ICoreWebView2*,
                                                                   ICoreWebView2NewWindowRequestedEventArgs* args) {
        auto parts = link.lock();
        if (!parts) return S_OK;
        args->put_Handled(TRUE);  // no second window, ever
        LPWSTR raw = nullptr;
        args->get_Uri(&raw);
        const std::string uri = take_co_string(raw);
        open_if_followed(*args, uri, *parts);
        return S_OK;
      }).get(),
      &token);

  view->add_WebMessageReceived(
      callback<ICoreWebView2WebMessageReceivedEventHandler>([link](ICoreWebView2*,
                                                                   ICoreWebView2WebMessageReceivedEventArgs* args) {
        auto parts = link.lock();
        if (!parts || !parts->events.message) return S_OK;
        LPWSTR raw_text = nullptr;
        if (FAILED(args->TryGetWebMessageAsString(&raw_text))) return S_OK;  // the bridge posts text only
        const std::string text = take_co_string(raw_text);
        LPWSTR raw_source = nullptr;
        args->get_Source(&raw_source);
        const std::string source = take_co_string(raw_source);
        parts->events.message(text, source);
        return S_OK;
      }).get(),
      &token);

  view->add_ProcessFailed(
      callback<ICoreWebView2ProcessFailedEventHandler>([link](ICoreWebView2*,
                                                              ICoreWebView2ProcessFailedEventArgs* args) {
        auto parts = link.lock();
        if (!parts || !parts->events.process_failed || parts->browser_gone) return S_OK;
        // A kind the runtime cannot name is nothing to act on.
        COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
        if (FAILED(args->get_ProcessFailedKind(&kind))) kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
        if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) parts->browser_gone = true;
        COREWEBVIEW2_PROCESS_FAILED_REASON reason = COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED;
        int exit_code = 0;
        ComPtr<ICoreWebView2ProcessFailedEventArgs2> details;
        if (SUCCEEDED(args->QueryInterface(__uuidof(ICoreWebView2ProcessFailedEventArgs2), details.out())) && details) {
          if (FAILED(details->get_Reason(&reason))) reason = COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED;
          if (FAILED(details->get_ExitCode(&exit_code))) exit_code = 0;
        }
        parts->events.process_failed(kind, reason, exit_code);
        return S_OK;
      }).get(),
      &token);

  // The bridge must be in every document before any of the page's own
  // scripts; the first navigation waits until it is registered.
  const std::wstring script = widen(setup.host_script);
  view->AddScriptToExecuteOnDocumentCreated(
      script.c_str(), callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                          [link](HRESULT, LPCWSTR) -> HRESULT {
                            auto parts = link.lock();
                            if (!parts || !parts->objects->view) return S_OK;
                            parts->script_added = true;
                            if (parts->navigate_when_ready) {
                              parts->navigate_when_ready = false;
                              parts->objects->view->Navigate(widen(parts->setup.origin).c_str());
                            }
                            return S_OK;
                          })
                          .get());
}

void Webview2::Parts::answer_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.out_typed())) || !request || !objects->environment) return;
  LPWSTR raw = nullptr;
  request->get_Uri(&raw);
  const std::string uri = take_co_string(raw);
  const auto path = asset_path_for(uri, setup.origin, setup.page);
  AssetResponse answer = path && setup.assets != nullptr
                             ? serve_asset(*setup.assets, *path, setup.content_security_policy)
                             : serve_asset(AssetTable({}), "", "");  // not ours: 404

  std::string headers = "Content-Type: " + answer.media_type;
  for (const auto& [name, value] : answer.headers) headers += "\r\n" + name + ": " + value;
  // The stream keeps its own copy of the body.
  IStream* stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()),
                                      static_cast<UINT>(answer.body.size()));
  ComPtr<ICoreWebView2WebResourceResponse> response;
  objects->environment->CreateWebResourceResponse(stream, answer.status, widen(answer.reason).c_str(),
                                                  widen(headers).c_str(), response.out_typed());
  if (stream != nullptr) stream->Release();
  if (response) args->put_Response(response.get());
}

void Webview2::navigate_home() {
  ICoreWebView2* view = parts_->objects->view.get();
  if (view == nullptr) return;
  if (parts_->script_added) {
    view->Navigate(widen(parts_->setup.origin).c_str());
  } else {
    parts_->navigate_when_ready = true;
  }
}

void Webview2::focus() {
  if (auto& controller = parts_->objects->controller) {
    controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
}

void Webview2::notify_moved() {
  if (auto& controller = parts_->objects->controller) controller->NotifyParentWindowPositionChanged();
}

void Webview2::reload() {
  if (auto& view = parts_->objects->view) view->Reload();
}

void Webview2::execute_script(const std::string& script) {
  if (auto& view = parts_->objects->view) view->ExecuteScript(widen(script).c_str(), nullptr);
}

void Webview2::set_bounds(const RECT& bounds) {
  parts_->bounds = bounds;
  if (auto& controller = parts_->objects->controller) controller->put_Bounds(bounds);
}

}  // namespace quillmoor
