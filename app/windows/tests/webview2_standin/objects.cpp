// The stand-in's COM objects: an environment, a controller, a view, its
// settings, and the event arguments, each overriding only what the host is
// meant to call (the rest logs `unexpected`, see make_stubs.py).
//
// Threads: the UI thread only (see runtime.hpp). Reference counts are plain
// integers on purpose: a call from another thread is already a failure the
// log shows.
#include <windows.h>

#include <bcrypt.h>
#include <shlwapi.h>

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <utility>

#include "app/windows/tests/webview2_standin/runtime.hpp"
#include "app/windows/webview2_iids_win.hpp"
#include "unexpected_stubs.hpp"

namespace standin {
namespace {

// ---------------------------------------------------------------- records

std::map<int, std::string> live;
// Ids go up and are never reused, so the map, which is ordered by id, keeps its entries in the
// order they were made. COM objects and held handlers draw from this one counter.
int next_id = 1;

// Objects made before a browser-process exit answer every call with the
// error the real runtime gives once its browser is gone.
int generation = 1;
// The newest generation that is gone, inclusive. It starts at 0 while generations start at 1, so
// nothing is dead at first.
int dead_below = 0;

// The parent window given to the latest CreateCoreWebView2Controller call that had a handler. It
// is stored even when the scripted answer is a failure, and closing the controller does not clear
// it.
HWND host = nullptr;
// This counter and the next number the attempts, and each value picks the entry of a scripted
// result array. Calls refused before the result is looked up do not count.
int environments_made = 0;
int controllers_made = 0;
// Set by the first navigation from Navigate that is not cancelled, which is also what calls
// start_steps. It is never reset, so a view made after a browser exit does not call start_steps
// again.
bool navigated_once = false;

// Whether the ready event the host was started with (--ready-event=NAME) is
// set at this moment: null without the flag, "unopened" when no such event
// exists. Logged as each navigation is let through, so a run shows whether
// the host signalled before its page was under way.
Json ready_event_state() {
  const std::wstring line = GetCommandLineW();
  const std::wstring flag = L"--ready-event=";
  const std::size_t at = line.find(flag);
  if (at == std::wstring::npos) return Json();
  const std::size_t begin = at + flag.size();
  // The name ends at a space, a tab or a quote. When the flag comes last on the line the search
  // gives npos, and substr cuts the oversized count to what is left.
  const std::wstring name = line.substr(begin, line.find_first_of(L" \t\"", begin) - begin);
  HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
  if (event == nullptr) return "unopened";
  // The zero timeout asks for the state without blocking the UI thread. A successful wait resets
  // an auto-reset event, so only a manual-reset one is left as it was.
  const bool set = WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
  CloseHandle(event);
  return set;
}

// Turns an interface id into readable text for the log. An id that is not in the table comes out
// as its GUID in braces.
std::string iid_name(REFIID iid) {
  struct Known {
    const IID* iid;
    const char* name;
  };
  // The table serves the log alone. Whether an interface is answered is decided by each class's
  // find(), so an entry here grants nothing.
  static const Known known[] = {
      {&IID_IUnknown, "IUnknown"},
      {&__uuidof(ICoreWebView2Environment), "ICoreWebView2Environment"},
      {&__uuidof(ICoreWebView2Controller), "ICoreWebView2Controller"},
      {&__uuidof(ICoreWebView2Controller2), "ICoreWebView2Controller2"},
      {&__uuidof(ICoreWebView2Controller3), "ICoreWebView2Controller3"},
      {&__uuidof(ICoreWebView2), "ICoreWebView2"},
      {&__uuidof(ICoreWebView2Settings), "ICoreWebView2Settings"},
      {&__uuidof(ICoreWebView2Settings2), "ICoreWebView2Settings2"},
      {&__uuidof(ICoreWebView2Settings3), "ICoreWebView2Settings3"},
      {&__uuidof(ICoreWebView2Settings4), "ICoreWebView2Settings4"},
      {&__uuidof(ICoreWebView2Settings5), "ICoreWebView2Settings5"},
      {&__uuidof(ICoreWebView2Settings6), "ICoreWebView2Settings6"},
      {&__uuidof(ICoreWebView2ProcessFailedEventArgs), "ICoreWebView2ProcessFailedEventArgs"},
      {&__uuidof(ICoreWebView2ProcessFailedEventArgs2), "ICoreWebView2ProcessFailedEventArgs2"},
      {&__uuidof(ICoreWebView2WebResourceRequestedEventArgs), "ICoreWebView2WebResourceRequestedEventArgs"},
      {&__uuidof(ICoreWebView2WebResourceRequest), "ICoreWebView2WebResourceRequest"},
      {&__uuidof(ICoreWebView2WebResourceResponse), "ICoreWebView2WebResourceResponse"},
      {&__uuidof(ICoreWebView2NavigationStartingEventArgs), "ICoreWebView2NavigationStartingEventArgs"},
      {&__uuidof(ICoreWebView2NewWindowRequestedEventArgs), "ICoreWebView2NewWindowRequestedEventArgs"},
      {&__uuidof(ICoreWebView2WebMessageReceivedEventArgs), "ICoreWebView2WebMessageReceivedEventArgs"},
  };
  for (const auto& entry : known) {
    if (IsEqualIID(iid, *entry.iid)) return entry.name;
  }
  // A GUID in braces takes 38 characters and the terminator, so 40 is enough.
  wchar_t text[40];
  StringFromGUID2(iid, text, 40);
  return narrow(text);
}

Json rect_json(const RECT& rect) { return {{"l", rect.left}, {"t", rect.top}, {"r", rect.right}, {"b", rect.bottom}}; }

// ---------------------------------------------------------------- base

template <class T>
class Ref {
 public:
  Ref() = default;
  // Takes over a reference the caller already owns, such as the one an object is born with, and so
  // does not call AddRef. A pointer owned by someone else must go through share(), or its last
  // reference is released too early.
  explicit Ref(T* adopted) : ptr_(adopted) {}
  Ref(const Ref& other) : ptr_(other.ptr_) {
    if (ptr_) ptr_->AddRef();
  }
  // The parameter is a copy, so after the swap the old pointer is released when that copy ends.
  // Assigning a Ref to itself works for the same reason.
  Ref& operator=(Ref other) {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~Ref() {
    if (ptr_) ptr_->Release();
  }
  // Wraps a pointer that someone else owns by adding a reference first. Null gives an empty Ref.
  static Ref share(T* pointer) {
    if (pointer) pointer->AddRef();
    return Ref(pointer);
  }
  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  // Gives the reference away without releasing it. Paired with share() it fills a COM out
  // parameter: the caller gets a reference of its own and the member keeps its one.
  T* detach() { return std::exchange(ptr_, nullptr); }

 private:
  T* ptr_ = nullptr;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// Common base of the COM objects here. It does the reference counting, the record of live objects
// and the logged QueryInterface, while Stub supplies the interface's methods and the derived class
// overrides some of them. An object is born with one reference, which its creator must adopt in a
// Ref or hand to the host.
template <class Stub>
class Object : public Stub {
 public:
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  // The untracking and the log line come before the delete because both read members. The count is
  // returned from a local, since the object may be gone by then.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      untrack(id_);
      log_line({{"released", kind_}});
      delete this;
    }
    return left;
  }
  // Does not check dead(), so an object still answers for its interfaces after its browser has
  // exited. The lookup is logged before the failure return, so a refused interface shows up with
  // "found" false.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = IsEqualIID(iid, IID_IUnknown) ? static_cast<IUnknown*>(this) : find(iid);
    log_call(kind_ + "::QueryInterface", {{"iid", iid_name(iid)}, {"found", *out != nullptr}});
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }

 protected:
  // kind_ is declared before id_ and therefore initialised first, which track(kind_) relies on.
  // The generation is fixed here and does not change for the life of the object.
  explicit Object(std::string kind) : kind_(std::move(kind)), id_(track(kind_)), generation_(generation) {}
  virtual ~Object() = default;
  // Returns the pointer already cast to the interface asked for, or null when the class does not
  // answer it. It adds no reference, because QueryInterface does that once the lookup has
  // succeeded.
  virtual void* find(REFIID iid) = 0;
  // With the first browser, generation and generation_ are 1 and dead_below is 0, so the object is
  // alive. After a browser exit dead_below is 1 and generation is 2: the old object is dead, and
  // one made from then on is not.
  bool dead() const { return generation_ <= dead_below; }

  const std::string kind_;

 private:
  const int id_;
  const int generation_;
  ULONG references_ = 1;
};

// A handler of the host's, held while registered. Asked once for its own
// interface and IUnknown, which proves the host's callback answers the
// identifiers WebView2 asks for.
template <class T>
class Held {
 public:
  // Takes its own reference before asking anything. Only the two answers matter, so each pointer
  // obtained is released at once; Release can be called through IUnknown because every COM
  // interface starts with its methods. The tracked name starts with "handler", so a handler still
  // held is easy to tell from an object in outstanding().
  Held(T* handler, const std::string& name) : handler_(handler), id_(track("handler " + name)) {
    handler_->AddRef();
    IUnknown* asked = nullptr;
    const HRESULT own = handler_->QueryInterface(__uuidof(T), reinterpret_cast<void**>(&asked));
    if (asked) asked->Release();
    asked = nullptr;
    const HRESULT unknown = handler_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&asked));
    if (asked) asked->Release();
    log_line({{"handler", name}, {"qi_own", SUCCEEDED(own)}, {"qi_unknown", SUCCEEDED(unknown)}});
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    handler_->Release();
    untrack(id_);
  }
  T* get() const { return handler_; }

 private:
  T* handler_;
  int id_;
};
#pragma GCC diagnostic pop

// A null handler gives a null pointer, so a caller whose handler is optional must test the result.
// Ownership is shared so that a pending completion, or a list copied for dispatch, keeps the
// handler alive after it has been removed.
template <class T>
std::shared_ptr<Held<T>> hold(T* handler, const std::string& name) {
  return handler ? std::make_shared<Held<T>>(handler, name) : nullptr;
}

// Opens a method: it logs the call, then returns from the method itself if the object's browser is
// gone. A call on a dead object is thus still recorded, but nothing after the macro runs and the
// out parameters stay untouched. The arguments are variadic because the commas inside a JSON
// initialiser would otherwise split them.
#define ENTER(name, ...)       \
  log_call(name, __VA_ARGS__); \
  if (dead()) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE)

// ---------------------------------------------------------------- settings

class Settings final : public Object<UnexpectedICoreWebView2Settings6> {
 public:
  Settings() : Object("ICoreWebView2Settings") {}

// Each setter only logs its value; nothing is stored or acted on. The interface string names the
// version the method belongs to, so one entry is logged as
// "ICoreWebView2Settings3::put_AreBrowserAcceleratorKeysEnabled". Comparing with FALSE makes the
// JSON value a boolean rather than a number.
#define SETTER(interface, name)                               \
  HRESULT STDMETHODCALLTYPE name(BOOL value) override {       \
    ENTER(interface "::" #name, {{"value", value != FALSE}}); \
    return S_OK;                                              \
  }
  SETTER("ICoreWebView2Settings", put_IsScriptEnabled)
  SETTER("ICoreWebView2Settings", put_IsWebMessageEnabled)
  SETTER("ICoreWebView2Settings", put_AreHostObjectsAllowed)
  SETTER("ICoreWebView2Settings", put_IsZoomControlEnabled)
  SETTER("ICoreWebView2Settings", put_AreDefaultContextMenusEnabled)
  SETTER("ICoreWebView2Settings", put_IsStatusBarEnabled)
  SETTER("ICoreWebView2Settings", put_AreDevToolsEnabled)
  SETTER("ICoreWebView2Settings3", put_AreBrowserAcceleratorKeysEnabled)
  SETTER("ICoreWebView2Settings5", put_IsPinchZoomEnabled)
  SETTER("ICoreWebView2Settings6", put_IsSwipeNavigationEnabled)
#undef SETTER

 private:
  // One pointer serves all six versions because each settings interface derives from the one
  // before it. A version after 6 is refused.
  void* find(REFIID iid) override {
    if (IsEqualIID(iid, __uuidof(ICoreWebView2Settings)) || IsEqualIID(iid, __uuidof(ICoreWebView2Settings2)) ||
        IsEqualIID(iid, __uuidof(ICoreWebView2Settings3)) || IsEqualIID(iid, __uuidof(ICoreWebView2Settings4)) ||
        IsEqualIID(iid, __uuidof(ICoreWebView2Settings5)) || IsEqualIID(iid, __uuidof(ICoreWebView2Settings6))) {
      return static_cast<ICoreWebView2Settings6*>(this);
    }
    return nullptr;
  }
};

// ---------------------------------------------------------------- responses

std::string sha256_hex(const std::string& bytes) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::array<UCHAR, 32> digest{};
  // The chain stops at the first step that fails, and the handles opened up to then are still
  // closed below, the hash before its provider. A failure yields the text "unavailable" rather
  // than a digest, so it cannot be mistaken for one.
  bool done = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0 &&
              BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0 &&
              BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                             static_cast<ULONG>(bytes.size()), 0) == 0 &&
              BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0) == 0;
  if (hash) BCryptDestroyHash(hash);
  if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!done) return "unavailable";
  static const char digits[] = "0123456789abcdef";
  std::string text;
  // Each byte becomes two lowercase digits, high half first: 0xAF gives "af". The 32 bytes make 64
  // characters.
  for (UCHAR byte : digest) {
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

// Holds a description of the response (status, reason, headers, body length and hash), not the
// body itself. The environment fills it in, and View::request logs it once a request has been
// answered with it.
class Response final : public Object<UnexpectedICoreWebView2WebResourceResponse> {
 public:
  explicit Response(Json record) : Object("ICoreWebView2WebResourceResponse"), record_(std::move(record)) {}
  const Json& record() const { return record_; }

 private:
  void* find(REFIID iid) override {
    return IsEqualIID(iid, __uuidof(ICoreWebView2WebResourceResponse))
               ? static_cast<ICoreWebView2WebResourceResponse*>(this)
               : nullptr;
  }
  Json record_;
};

// Splits at CRLF and then at the first colon, so "A: b:c" gives the name "A" and the value "b:c".
// A repeated name keeps the last value. A line without a colon is kept under "(malformed)", where
// a later one replaces it, and empty lines are skipped.
Json parse_headers(const std::string& text) {
  Json headers = Json::object();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      // Strips leading spaces only. If the value is empty or all spaces the search gives npos, and
      // the erase then clears the whole value.
      value.erase(0, value.find_first_not_of(' '));
      headers[line.substr(0, colon)] = value;
    } else if (!line.empty()) {
      headers["(malformed)"] = line;
    }
    // On a last line without CRLF this goes past the end of the text, which the loop condition
    // takes as the finish.
    start = end + 2;
  }
  return headers;
}

// ---------------------------------------------------------------- event args

class Request final : public Object<UnexpectedICoreWebView2WebResourceRequest> {
 public:
  Request(std::string uri, std::string method)
      : Object("ICoreWebView2WebResourceRequest"), uri_(std::move(uri)), method_(std::move(method)) {}
  // Each call allocates a new copy with CoTaskMemAlloc, and the host must free it. The same holds
  // for the other string getters in these classes.
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    ENTER("ICoreWebView2WebResourceRequest::get_Uri", Json::object());
    *uri = co_string(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    ENTER("ICoreWebView2WebResourceRequest::get_Method", Json::object());
    *method = co_string(method_);
    return S_OK;
  }

 private:
  void* find(REFIID iid) override {
    return IsEqualIID(iid, __uuidof(ICoreWebView2WebResourceRequest))
               ? static_cast<ICoreWebView2WebResourceRequest*>(this)
               : nullptr;
  }
  std::string uri_, method_;
};

// Lives for one request. The Request is made up front, while the response stays empty until a
// handler calls put_Response; View::request reads it back after the last handler has run.
class RequestArgs final : public Object<UnexpectedICoreWebView2WebResourceRequestedEventArgs> {
 public:
  RequestArgs(const std::string& uri, const std::string& method)
      : Object("ICoreWebView2WebResourceRequestedEventArgs"), request_(new Request(uri, method)) {
    // The context comes from the end of the URI alone: "app.js" is a script and "app.css" a
    // stylesheet, and anything else counts as a document. A query string changes the answer, so
    // "app.js?v=1" is a document.
    const bool script = uri.ends_with(".js");
    context_ = script                  ? COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT
               : uri.ends_with(".css") ? COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET
                                       : COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
  }
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    ENTER("ICoreWebView2WebResourceRequestedEventArgs::get_Request", Json::object());
    // The caller gets a reference of its own, and request_ keeps the one it was made with.
    request_->AddRef();
    *request = request_.get();
    return S_OK;
  }
  // Succeeds with a null pointer until a response has been put.
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
    ENTER("ICoreWebView2WebResourceRequestedEventArgs::get_Response", Json::object());
    *response = Ref<Response>::share(response_.get()).detach();
    return S_OK;
  }
  // Keeps a reference of its own, so the host may release the response right after this call. A
  // second put replaces and releases the first, and a null clears it, which View::request then
  // logs as no answer.
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    ENTER("ICoreWebView2WebResourceRequestedEventArgs::put_Response", Json::object());
    // Only a response this runtime's environment made can be given back.
    response_ = Ref<Response>::share(static_cast<Response*>(response));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    ENTER("ICoreWebView2WebResourceRequestedEventArgs::get_ResourceContext", Json::object());
    *context = context_;
    return S_OK;
  }
  // A borrowed pointer, valid while these arguments live and no other response is put.
  const Response* response() const { return response_.get(); }

 private:
  void* find(REFIID iid) override {
    return IsEqualIID(iid, __uuidof(ICoreWebView2WebResourceRequestedEventArgs))
               ? static_cast<ICoreWebView2WebResourceRequestedEventArgs*>(this)
               : nullptr;
  }
  Ref<Request> request_;
  Ref<Response> response_;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
};

// One object is passed to all handlers of a navigation, so they share the cancel flag and the last
// put_Cancel wins. View::navigation reads it after they have all run.
class NavigationArgs final : public Object<UnexpectedICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationArgs(std::string uri, bool by_user, UINT64 id)
      : Object("ICoreWebView2NavigationStartingEventArgs"), uri_(std::move(uri)), by_user_(by_user), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    ENTER("ICoreWebView2NavigationStartingEventArgs::get_Uri", Json::object());
    *uri = co_string(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* by_user) override {
    ENTER("ICoreWebView2NavigationStartingEventArgs::get_IsUserInitiated", Json::object());
    *by_user = by_user_ ? TRUE : FALSE;
    return S_OK;
  }
  // Redirects are not simulated, so the answer is always FALSE.
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) override {
    ENTER("ICoreWebView2NavigationStartingEventArgs::get_IsRedirected", Json::object());
    *redirected = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    ENTER("ICoreWebView2NavigationStartingEventArgs::get_Cancel", Json::object());
    *cancel = cancel_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    ENTER("ICoreWebView2NavigationStartingEventArgs::put_Cancel", {{"value", cancel != FALSE}});
    cancel_ = cancel != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    ENTER("ICoreWebView2NavigationStartingEventArgs::get_NavigationId", Json::object());
    *id = id_;
    return S_OK;
  }
  bool cancelled() const { return cancel_; }

 private:
  void* find(REFIID iid) override {
    return IsEqualIID(iid, __uuidof(ICoreWebView2NavigationStartingEventArgs))
               ? static_cast<ICoreWebView2NavigationStartingEventArgs*>(this)
               : nullptr;
  }
  std::string uri_;
  bool by_user_;
  UINT64 id_;
  bool cancel_ = false;
};

// The handled flag is only reported in the log. No window is opened whether the host sets it or
// not.
class NewWindowArgs final : public Object<UnexpectedICoreWebView2NewWindowRequestedEventArgs> {
 public:
  NewWindowArgs(std::string uri, bool by_user)
      : Object("ICoreWebView2NewWindowRequestedEventArgs"), uri_(std::move(uri)), by_user_(by_user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    ENTER("ICoreWebView2NewWindowRequestedEventArgs::get_Uri", Json::object());
    *uri = co_string(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* by_user) override {
    ENTER("ICoreWebView2NewWindowRequestedEventArgs::get_IsUserInitiated", Json::object());
    *by_user = by_user_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    ENTER("ICoreWebView2NewWindowRequestedEventArgs::put_Handled", {{"value", handled != FALSE}});
    handled_ = handled != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    ENTER("ICoreWebView2NewWindowRequestedEventArgs::get_Handled", Json::object());
    *handled = handled_ ? TRUE : FALSE;
    return S_OK;
  }
  bool handled() const { return handled_; }

 private:
  void* find(REFIID iid) override {
    return IsEqualIID(iid, __uuidof(ICoreWebView2NewWindowRequestedEventArgs))
               ? static_cast<ICoreWebView2NewWindowRequestedEventArgs*>(this)
               : nullptr;
  }
  std::string uri_;
  bool by_user_;
  bool handled_ = false;
};

// text_ holds either a plain string or JSON source, and as_json_ tells which. The two getters read
// it accordingly.
class MessageArgs final : public Object<UnexpectedICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::string text, std::string source, bool as_json)
      : Object("ICoreWebView2WebMessageReceivedEventArgs"),
        text_(std::move(text)),
        source_(std::move(source)),
        as_json_(as_json) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    ENTER("ICoreWebView2WebMessageReceivedEventArgs::get_Source", Json::object());
    *source = co_string(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    ENTER("ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString", Json::object());
    // The runtime refuses to give a non-string message as a string.
    if (as_json_) {
      *text = nullptr;
      return E_INVALIDARG;
    }
    *text = co_string(text_);
    return S_OK;
  }
  // A plain string is encoded as JSON, so the message hi comes back as "hi" with its quotes. A
  // message that is already JSON is passed on unchanged.
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    ENTER("ICoreWebView2WebMessageReceivedEventArgs::get_WebMessageAsJson", Json::object());
    *json = co_string(as_json_ ? text_ : Json(text_).dump());
    return S_OK;
  }

 private:
  void* find(REFIID iid) override {
    return IsEqualIID(iid, __uuidof(ICoreWebView2WebMessageReceivedEventArgs))
               ? static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(this)
               : nullptr;
  }
  std::string text_, source_;
  bool as_json_;
};

// Also answers the second version of the interface, from which the host can read the reason and
// the exit code.
class FailureArgs final : public Object<UnexpectedICoreWebView2ProcessFailedEventArgs2> {
 public:
  FailureArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON reason, int exit_code)
      : Object("ICoreWebView2ProcessFailedEventArgs"), kind_value_(kind), reason_(reason), exit_code_(exit_code) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    ENTER("ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind", Json::object());
    *kind = kind_value_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* reason) override {
    ENTER("ICoreWebView2ProcessFailedEventArgs2::get_Reason", Json::object());
    *reason = reason_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ExitCode(int* exit_code) override {
    ENTER("ICoreWebView2ProcessFailedEventArgs2::get_ExitCode", Json::object());
    *exit_code = exit_code_;
    return S_OK;
  }
  // Gives an allocated empty string rather than null, so the host must free it like any other.
  HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* description) override {
    ENTER("ICoreWebView2ProcessFailedEventArgs2::get_ProcessDescription", Json::object());
    *description = co_string("");
    return S_OK;
  }

 private:
  void* find(REFIID iid) override {
    if (IsEqualIID(iid, __uuidof(ICoreWebView2ProcessFailedEventArgs)) ||
        IsEqualIID(iid, __uuidof(ICoreWebView2ProcessFailedEventArgs2))) {
      return static_cast<ICoreWebView2ProcessFailedEventArgs2*>(this);
    }
    return nullptr;
  }
  // Not called kind_, because the base class already uses that name for the text it logs.
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_value_;
  COREWEBVIEW2_PROCESS_FAILED_REASON reason_;
  int exit_code_;
};

// ---------------------------------------------------------------- the view

class View;
// The view that the raise_ functions send events to. It owns no reference: the newest View sets
// it, and that view's destructor or a browser exit clears it.
View* current_view = nullptr;

// Pairs each registration token with its handler, in the order of registration. Copying a list
// copies the shared pointers, so a handler that removes itself during an event stays alive until
// the dispatch ends.
template <class T>
using Handlers = std::vector<std::pair<INT64, std::shared_ptr<Held<T>>>>;

// Keeps what the host registered and plays events back to it; no page is loaded and no script is
// run. Calls from the host come in through the COM methods, and events come from the raise_
// functions through request, message, navigation, new_window and failed. Those make an argument
// object, invoke the handlers in order, and then, where the event has an outcome, log what the
// host decided.
class View final : public Object<UnexpectedICoreWebView2> {
 public:
  View() : Object("ICoreWebView2"), settings_(new Settings) { current_view = this; }
  // The check matters because a newer view may have taken the place already, or a browser exit may
  // have cleared it.
  ~View() override {
    if (current_view == this) current_view = nullptr;
  }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    ENTER("ICoreWebView2::get_Settings", Json::object());
    *settings = Ref<Settings>::share(settings_.get()).detach();
    return S_OK;
  }
  // The context is logged but not stored, so filtered() matches on the URI alone.
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    ENTER("ICoreWebView2::AddWebResourceRequestedFilter", {{"uri", narrow(uri)}, {"context", context}});
    filters_.push_back(narrow(uri));
    return S_OK;
  }

// Writes the add and remove methods for one event. Tokens come from one counter for all the lists,
// so no two registrations in a view share a token. A null handler is refused here, which lets the
// dispatch loops call each entry without a test. Removing an unknown token does nothing and still
// succeeds.
#define EVENT(name, list)                                                                                         \
  HRESULT STDMETHODCALLTYPE add_##name(ICoreWebView2##name##EventHandler* handler, EventRegistrationToken* token) \
      override {                                                                                                  \
    ENTER("ICoreWebView2::add_" #name, Json::object());                                                           \
    if (handler == nullptr || token == nullptr) return E_POINTER;                                                 \
    token->value = ++last_token_;                                                                                 \
    list.emplace_back(token->value, hold(handler, #name));                                                        \
    return S_OK;                                                                                                  \
  }                                                                                                               \
  HRESULT STDMETHODCALLTYPE remove_##name(EventRegistrationToken token) override {                                \
    ENTER("ICoreWebView2::remove_" #name, {{"token", token.value}});                                              \
    std::erase_if(list, [&](const auto& entry) { return entry.first == token.value; });                           \
    return S_OK;                                                                                                  \
  }
  EVENT(WebResourceRequested, requested_)
  EVENT(NavigationStarting, navigating_)
  EVENT(NewWindowRequested, new_window_)
  EVENT(WebMessageReceived, messages_)
  EVENT(ProcessFailed, failures_)
#undef EVENT

  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    // Converted before ENTER because the logged arguments are computed from it.
    const std::string text = narrow(script);
    ENTER("ICoreWebView2::AddScriptToExecuteOnDocumentCreated",
          {{"length", text.size()}, {"has_bridge", text.find("__quillmoorHost") != std::string::npos}});
    // The script is neither kept nor run; what remains of it is its length and whether it mentions
    // the bridge name. The handler may be null, and every script gets the same id.
    auto held = hold(handler, "AddScriptToExecuteOnDocumentCreatedCompleted");
    if (held) {
      // The lambda captures the shared handler, so it outlives this call. The completion is handed
      // to post rather than invoked in the body, as with the real runtime, which reports
      // completion later.
      post([held] {
        log_line({{"complete", "AddScriptToExecuteOnDocumentCreated"}});
        held->get()->Invoke(S_OK, L"id1");
      });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    const std::string target = narrow(uri);
    ENTER("ICoreWebView2::Navigate", {{"uri", target}});
    // The event goes through raise_navigation and the current view instead of this object, so the
    // callback needs no pointer to a view that may be gone by then; in that case it logs
    // "no_view". A cancelled first navigation does not call start_steps, but a later one that goes
    // through does.
    post([target] {
      if (raise_navigation(target, false) && !navigated_once) {
        navigated_once = true;
        start_steps();
      }
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    ENTER("ICoreWebView2::Reload", Json::object());
    // The address is copied now, so a navigation finishing before the callback does not change
    // what is reloaded. It is empty if no navigation has gone through yet. A reload never calls
    // start_steps.
    const std::string target = source_;
    post([target] { raise_navigation(target, false); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    ENTER("ICoreWebView2::get_Source", Json::object());
    *uri = co_string(source_);
    return S_OK;
  }
  // The script is only logged. A completion handler gets the result null, which is the JSON for no
  // value.
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    ENTER("ICoreWebView2::ExecuteScript", {{"script", narrow(script)}});
    if (auto held = hold(handler, "ExecuteScriptCompleted")) {
      post([held] { held->get()->Invoke(S_OK, L"null"); });
    }
    return S_OK;
  }

  // What the controller's Close ends: the handlers go back to the host.
  void close() {
    // Empties the lists but keeps the filters, the settings and the source. The view also stays
    // the current one, so an event raised after this still reaches it but finds no handler. A
    // handler that a running dispatch or a pending completion holds lives until that ends.
    requested_.clear();
    navigating_.clear();
    new_window_.clear();
    messages_.clear();
    failures_.clear();
  }

  // A filter with a star matches by the text before its first star, so "ab*" accepts "abc", and
  // "ab*z" accepts it too because the rest is ignored. A filter without a star must equal the URI.
  // With no filters nothing matches.
  bool filtered(const std::string& uri) const {
    for (const auto& filter : filters_) {
      const auto star = filter.find('*');
      if (star == std::string::npos ? uri == filter : uri.starts_with(filter.substr(0, star))) return true;
    }
    return false;
  }

  // Events. The lists are copied first: a handler may register or remove.
  bool request(const std::string& uri, const std::string& method) {
    // True means that the view took the request, not that the host answered it. A URI that no
    // filter covers is logged and the handlers are not asked.
    if (!filtered(uri)) {
      log_line({{"no_response", uri}, {"reason", "filtered out"}});
      return true;
    }
    // The Ref keeps the arguments alive through all the handlers and drops them at the end. If the
    // host kept a reference, the object lives on and shows in outstanding().
    Ref<RequestArgs> args(new RequestArgs(uri, method));
    for (auto [token, handler] : Handlers<ICoreWebView2WebResourceRequestedEventHandler>(requested_)) {
      handler->get()->Invoke(this, args.get());
    }
    if (const Response* response = args->response()) {
      // Works on a copy, so the URI added here does not end up in the response's own record.
      Json line = response->record();
      line["response"] = uri;
      log_line(std::move(line));
    } else {
      log_line({{"no_response", uri}, {"reason", "the host gave none"}});
    }
    return true;
  }
  void message(const std::string& text, const std::string& source, bool as_json) {
    Ref<MessageArgs> args(new MessageArgs(text, source, as_json));
    for (auto [token, handler] : Handlers<ICoreWebView2WebMessageReceivedEventHandler>(messages_)) {
      handler->get()->Invoke(this, args.get());
    }
  }
  // Returns whether the navigation went ahead. Each one takes the next id, starting at 1,
  // including those that are cancelled.
  bool navigation(const std::string& uri, bool by_user) {
    Ref<NavigationArgs> args(new NavigationArgs(uri, by_user, ++last_navigation_));
    for (auto [token, handler] : Handlers<ICoreWebView2NavigationStartingEventHandler>(navigating_)) {
      handler->get()->Invoke(this, args.get());
    }
    if (args->cancelled()) {
      log_line({{"navigation_cancelled", uri}});
      return false;
    }
    // Set only after the cancel check, so get_Source and Reload keep the previous address when the
    // host refuses a navigation.
    source_ = uri;
    Json line{{"navigated", uri}};
    // Read after the handlers have run, so a signal given from inside one of them counts as set.
    // The key is left out when the host was started without the flag.
    if (Json ready = ready_event_state(); !ready.is_null()) line["ready_event_set"] = ready;
    log_line(std::move(line));
    return true;
  }
  void new_window(const std::string& uri, bool by_user) {
    Ref<NewWindowArgs> args(new NewWindowArgs(uri, by_user));
    for (auto [token, handler] : Handlers<ICoreWebView2NewWindowRequestedEventHandler>(new_window_)) {
      handler->get()->Invoke(this, args.get());
    }
    log_line({{"new_window", uri}, {"handled", args->handled()}});
  }
  // The objects are still alive while these handlers run; raise_process_failed marks them dead
  // afterwards.
  void failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON reason, int exit_code) {
    Ref<FailureArgs> args(new FailureArgs(kind, reason, exit_code));
    for (auto [token, handler] : Handlers<ICoreWebView2ProcessFailedEventHandler>(failures_)) {
      handler->get()->Invoke(this, args.get());
    }
  }

 private:
  void* find(REFIID iid) override {
    // Only the first version: a host that asks for a later one must cope
    // with an older runtime.
    return IsEqualIID(iid, __uuidof(ICoreWebView2)) ? static_cast<ICoreWebView2*>(this) : nullptr;
  }

  Ref<Settings> settings_;
  std::vector<std::string> filters_;
  std::string source_;
  // Raised before use, so the first token is 1 and 0 is never given out.
  INT64 last_token_ = 0;
  UINT64 last_navigation_ = 0;
  Handlers<ICoreWebView2WebResourceRequestedEventHandler> requested_;
  Handlers<ICoreWebView2NavigationStartingEventHandler> navigating_;
  Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_;
  Handlers<ICoreWebView2WebMessageReceivedEventHandler> messages_;
  Handlers<ICoreWebView2ProcessFailedEventHandler> failures_;
};

// ---------------------------------------------------------------- controller

constexpr wchar_t CHILD_CLASS[] = L"QuillmoorStandinView";

// Owns the view and a plain child window that stands where the browser's window would be. The host
// positions and focuses that child through this object. Visibility and background colour are only
// remembered and read back.
class Controller final : public Object<UnexpectedICoreWebView2Controller3> {
 public:
  explicit Controller(HWND parent) : Object("ICoreWebView2Controller"), view_(new View), parent_(parent) {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = DefWindowProcW;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = CHILD_CLASS;
    RegisterClassExW(&type);  // fails harmlessly once registered
    // Starts with no size and gets one from put_Bounds. If creation fails child_ is null, and each
    // use below tests for that.
    child_ = CreateWindowExW(0, CHILD_CLASS, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  }
  // Needed when the host drops the controller without calling Close, which would have destroyed
  // the window and cleared the handle.
  ~Controller() override {
    if (child_) DestroyWindow(child_);
  }

  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    ENTER("ICoreWebView2Controller::get_CoreWebView2", Json::object());
    *view = Ref<View>::share(view_.get()).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    ENTER("ICoreWebView2Controller::get_IsVisible", Json::object());
    *visible = visible_ ? TRUE : FALSE;
    return S_OK;
  }
  // Remembers the value for get_IsVisible but does not show or hide the child window. The state
  // starts as not visible.
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    ENTER("ICoreWebView2Controller::put_IsVisible", {{"value", visible != FALSE}});
    visible_ = visible != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    ENTER("ICoreWebView2Controller::get_Bounds", Json::object());
    *bounds = bounds_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    // Read before ENTER so that the log holds the requested bounds next to the parent's client
    // area at that moment, and the two can be compared.
    RECT client{};
    GetClientRect(parent_, &client);
    ENTER("ICoreWebView2Controller::put_Bounds", {{"l", bounds.left},
                                                  {"t", bounds.top},
                                                  {"r", bounds.right},
                                                  {"b", bounds.bottom},
                                                  {"parent_client", rect_json(client)}});
    bounds_ = bounds;
    if (child_) {
      // MoveWindow takes a width and a height, not edges: a left of 10 and a right of 110 give a
      // width of 100. The final FALSE asks for no repaint.
      MoveWindow(child_, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, FALSE);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
    ENTER("ICoreWebView2Controller::get_ParentWindow", Json::object());
    *parent = parent_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    ENTER("ICoreWebView2Controller::MoveFocus", {{"reason", reason}});
    // The reason is only logged; focus goes to the child whichever way it was moved.
    if (child_) SetFocus(child_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    RECT frame{};
    GetWindowRect(parent_, &frame);
    ENTER("ICoreWebView2Controller::NotifyParentWindowPositionChanged", {{"parent", rect_json(frame)}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    ENTER("ICoreWebView2Controller::Close", Json::object());
    // Handlers are released first, then the window goes. Clearing the handle keeps a second Close
    // and the destructor from destroying it again. The controller and its view stay until their
    // references are released, and their methods still answer.
    view_->close();
    if (child_) DestroyWindow(child_);
    child_ = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) override {
    ENTER("ICoreWebView2Controller2::get_DefaultBackgroundColor", Json::object());
    *color = background_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override {
    ENTER("ICoreWebView2Controller2::put_DefaultBackgroundColor",
          {{"a", color.A}, {"r", color.R}, {"g", color.G}, {"b", color.B}});
    background_ = color;
    return S_OK;
  }

 private:
  void* find(REFIID iid) override {
    if (IsEqualIID(iid, __uuidof(ICoreWebView2Controller)) || IsEqualIID(iid, __uuidof(ICoreWebView2Controller2)) ||
        IsEqualIID(iid, __uuidof(ICoreWebView2Controller3))) {
      return static_cast<ICoreWebView2Controller3*>(this);
    }
    return nullptr;
  }

  Ref<View> view_;
  HWND parent_;
  HWND child_ = nullptr;
  RECT bounds_{};
  bool visible_ = false;
  // Opaque white until the host sets a colour, in the order alpha, red, green, blue.
  COREWEBVIEW2_COLOR background_{255, 255, 255, 255};
};

// ---------------------------------------------------------------- environment

// "S_OK", "0x80004005" or a number; an array gives one answer per attempt
// (the last repeats).
HRESULT scripted_result(const char* key, int attempt) {
  // value() returns a temporary, and binding it to a const reference keeps it alive to the end of
  // the function. A script without "runtime" gives an empty object and so S_OK.
  const Json& runtime = script().value("runtime", Json::object());
  if (!runtime.contains(key)) return S_OK;
  Json value = runtime[key];
  if (value.is_array()) {
    if (value.empty()) return S_OK;
    // Attempts count from 0. With the array ["0x80004005", "S_OK"], attempt 0 fails, attempt 1
    // succeeds, and attempt 2 is cut back to index 1 and succeeds too.
    value = value[std::min<std::size_t>(static_cast<std::size_t>(attempt), value.size() - 1)];
  }
  // Going through long long lets a failure code be written unsigned or signed: 2147500037 and
  // -2147467259 both become 0x80004005.
  if (value.is_number()) return static_cast<HRESULT>(value.get<long long>());
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    if (text == "S_OK") return S_OK;
    // Base 16 accepts the text with or without "0x". The unsigned parse is needed because a
    // failure code such as 0x80004005 does not fit the signed 32-bit long of Windows. Text that
    // does not begin as a hex number makes stoul throw.
    return static_cast<HRESULT>(std::stoul(text, nullptr, 16));
  }
  // A value of another type, such as null or a boolean, counts as success.
  return S_OK;
}

// The first object the host receives. It makes controllers and the responses the host later puts
// on a request.
class Environment final : public Object<UnexpectedICoreWebView2Environment> {
 public:
  Environment() : Object("ICoreWebView2Environment") {}

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    ENTER("ICoreWebView2Environment::CreateCoreWebView2Controller", {{"parent_is_window", IsWindow(parent) != FALSE}});
    if (handler == nullptr) return E_POINTER;
    host = parent;
    // The attempt is counted and its result fixed at the time of the call, not when the completion
    // runs. A scripted failure is therefore reported through the handler, while the call itself
    // still returns S_OK.
    const HRESULT result = scripted_result("controller_result", controllers_made++);
    auto held = hold(handler, "CreateCoreWebView2ControllerCompleted");
    post([held, parent, result] {
      log_line({{"complete", "CreateCoreWebView2Controller"}, {"result", hresult_text(result)}});
      if (FAILED(result)) {
        held->get()->Invoke(result, nullptr);
        return;
      }
      // Made only when the completion runs, so it belongs to the generation current at that time.
      // The Ref lets go after Invoke, so a host that wants to keep the controller must add its own
      // reference inside the handler.
      Ref<Controller> controller(new Controller(parent));
      held->get()->Invoke(S_OK, controller.get());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override {
    // The stream is read before ENTER so that the log line can carry the body's length and hash.
    // Reading starts at the stream's current position and leaves it at the end. A null stream
    // counts as an empty body.
    std::string body;
    if (content != nullptr) {
      char chunk[65536];
      for (;;) {
        ULONG got = 0;
        const HRESULT read = content->Read(chunk, sizeof chunk, &got);
        // The bytes are added before the result is checked, because a stream may return S_FALSE
        // together with a last, short piece. The loop ends on anything but S_OK or on a read of
        // nothing.
        body.append(chunk, got);
        if (read != S_OK || got == 0) break;
      }
    }
    Json record{{"status", status},
                {"reason", narrow(reason)},
                {"headers", parse_headers(narrow(headers))},
                {"body_len", body.size()},
                {"body_sha256", sha256_hex(body)}};
    ENTER("ICoreWebView2Environment::CreateWebResourceResponse", record);
    // Tested before the Response is made, so a refused call creates no object. Otherwise the one
    // reference a new Response is born with goes straight to the caller.
    if (response == nullptr) return E_POINTER;
    *response = new Response(std::move(record));
    return S_OK;
  }
  // Gives the script's "version", or the default when there is none. A null version does not get
  // this far, because create_environment refuses it.
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    ENTER("ICoreWebView2Environment::get_BrowserVersionString", Json::object());
    *version = co_string(script().value("runtime", Json::object()).value("version", "130.0.0.0"));
    return S_OK;
  }

 private:
  void* find(REFIID iid) override {
    return IsEqualIID(iid, __uuidof(ICoreWebView2Environment)) ? static_cast<ICoreWebView2Environment*>(this) : nullptr;
  }
};

}  // namespace

// ---------------------------------------------------------------- records

int track(const std::string& kind) {
  // The id returned is the key that untrack() needs, so each owner keeps it for as long as it
  // lives.
  live[next_id] = kind;
  return next_id++;
}

void untrack(int id) { live.erase(id); }

// Lists the kind of everything not yet released, oldest first. A kind appears once per object, so
// two leaked responses give two equal entries.
Json outstanding() {
  Json list = Json::array();
  for (const auto& [id, kind] : live) list.push_back(kind);
  return list;
}

HWND host_window() { return host; }

// ---------------------------------------------------------------- events

namespace {
// Logs a missing view, so an event raised too early, or after a browser exit, leaves a trace
// instead of vanishing.
bool have_view() {
  if (current_view != nullptr) return true;
  log_line({{"no_view", true}});
  return false;
}
}  // namespace

// False means that there was no view. A request that was filtered out or left unanswered still
// returns true, and the log tells them apart.
bool raise_request(const std::string& uri, const std::string& method) {
  return have_view() && current_view->request(uri, method);
}

bool raise_message(const std::string& text, const std::string& source, bool as_json) {
  if (!have_view()) return false;
  current_view->message(text, source, as_json);
  return true;
}

// False covers two cases, no view and a navigation the host cancelled; the log line tells which.
bool raise_navigation(const std::string& uri, bool by_user) {
  return have_view() && current_view->navigation(uri, by_user);
}

bool raise_new_window(const std::string& uri, bool by_user) {
  if (!have_view()) return false;
  current_view->new_window(uri, by_user);
  return true;
}

bool raise_process_failed(const std::string& kind, const std::string& reason, int exit_code) {
  static const std::map<std::string, COREWEBVIEW2_PROCESS_FAILED_KIND> kinds = {
      {"browser_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED},
      {"render_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED},
      {"render_unresponsive", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE},
      {"frame_render_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED},
      {"utility_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED},
      {"gpu_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED},
  };
  static const std::map<std::string, COREWEBVIEW2_PROCESS_FAILED_REASON> reasons = {
      {"unexpected", COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED},
      {"unresponsive", COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE},
      {"terminated", COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED},
      {"crashed", COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED},
      {"launch_failed", COREWEBVIEW2_PROCESS_FAILED_REASON_LAUNCH_FAILED},
      {"out_of_memory", COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY},
  };
  const auto found = kinds.find(kind);
  // An unknown kind is refused first, so it returns false without the "no_view" line.
  if (found == kinds.end() || !have_view()) return false;
  // An unknown reason, unlike an unknown kind, does not stop the event; it is reported as
  // unexpected.
  const auto why = reasons.find(reason);
  current_view->failed(found->second,
                       why == reasons.end() ? COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED : why->second, exit_code);
  // Only a browser exit ends the objects; after the other kinds the same view goes on. The
  // handlers have already returned here, so the host could still use the view and the arguments
  // inside them. Moving this above the call would make those calls fail.
  if (found->second == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
    // Everything made so far belongs to the browser that is gone.
    dead_below = generation++;
    // Later events log "no_view" until the host builds a new controller, whose view takes the
    // place. The old view still exists if the host holds references to it.
    current_view = nullptr;
  }
  return true;
}

// ---------------------------------------------------------------- exports

HRESULT create_environment(PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // Comes before the first log_call, so that even this call's line is judged against the UI
  // thread.
  set_ui_thread();
  log_call("CreateCoreWebView2EnvironmentWithOptions",
           {{"browser_folder", browser_folder ? Json(narrow(browser_folder)) : Json()},
            {"user_data_folder", user_data_folder ? Json(narrow(user_data_folder)) : Json()},
            {"options", options != nullptr}});
  if (handler == nullptr) return E_POINTER;
  const Json& runtime = script().value("runtime", Json::object());
  // A "version" of null stands for a machine without the runtime: the call fails at once and the
  // handler is never invoked. A missing key is different and lets the creation go on.
  if (runtime.contains("version") && runtime["version"].is_null()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  make_message_window();
  // Counted after the early returns, so a call without a handler does not use up an entry of a
  // scripted array.
  const HRESULT result = scripted_result("environment_result", environments_made++);
  auto held = hold(handler, "CreateCoreWebView2EnvironmentCompleted");
  post([held, result] {
    log_line({{"complete", "CreateCoreWebView2EnvironmentWithOptions"}, {"result", hresult_text(result)}});
    if (FAILED(result)) {
      held->get()->Invoke(result, nullptr);
      return;
    }
    // Made in the completion, so after a browser exit a new environment belongs to the new
    // generation and works. The Ref drops its reference after Invoke, and the host must have taken
    // its own by then.
    Ref<Environment> environment(new Environment);
    held->get()->Invoke(S_OK, environment.get());
  });
  return S_OK;
}

}  // namespace standin
