// The stand-in WebView2 loader: the two exports the host uses, the script
// it reads, and the message-only window every completion and event is
// raised from. A test DLL, never shipped.
//
// Threads: the exports run on the host's UI thread; the window belongs to
// it too. DllMain's detach runs on whichever thread frees the library.
#include <windows.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <utility>

#include "app/windows/tests/webview2_standin/runtime.hpp"

namespace standin {

HRESULT create_environment(PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

namespace {

constexpr wchar_t WINDOW_CLASS[] = L"QuillmoorStandinMessages";
constexpr UINT RUN_TASK = WM_APP + 1;

HINSTANCE dll_instance = nullptr;
HWND messages = nullptr;
std::deque<std::function<void()>> tasks;

Json load_script() {
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetEnvironmentVariableW(L"QUILLMOOR_WV2_SCRIPT", path, MAX_PATH * 4);
  if (length == 0 || length >= MAX_PATH * 4) return Json::object();
  std::ifstream file(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    log_line({{"script_error", "QUILLMOOR_WV2_SCRIPT is not a JSON object"}});
    return Json::object();
  }
  return parsed;
}

LRESULT CALLBACK message_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == RUN_TASK) {
    if (tasks.empty()) return 0;
    auto task = std::move(tasks.front());
    tasks.pop_front();
    task();
    return 0;
  }
  if (message == WM_TIMER) {
    tick_steps();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

const Json& script() {
  static const Json loaded = load_script();
  return loaded;
}

void post(std::function<void()> task) {
  tasks.push_back(std::move(task));
  if (!messages || !PostMessageW(messages, RUN_TASK, 0, 0)) {
    log_line({{"post_failed", true}});
  }
}

HWND message_window() { return messages; }

void make_message_window() {
  if (messages) return;
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = message_procedure;
  type.hInstance = dll_instance;
  type.lpszClassName = WINDOW_CLASS;
  RegisterClassExW(&type);
  messages = CreateWindowExW(0, WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, dll_instance, nullptr);
}

void end_message_window() {
  // Queued completions hold objects and handlers: dropping them releases
  // what they hold, which the count of outstanding objects must not see.
  std::deque<std::function<void()>> dropped;
  dropped.swap(tasks);
  dropped.clear();
  if (messages) DestroyWindow(messages);
  messages = nullptr;
  UnregisterClassW(WINDOW_CLASS, dll_instance);
}

}  // namespace standin

extern "C" {

HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR browser_folder, LPWSTR* version) {
  using namespace standin;
  open_log();
  log_call("GetAvailableCoreWebView2BrowserVersionString",
           {{"browser_folder", browser_folder ? Json(narrow(browser_folder)) : Json()}});
  if (version == nullptr) return E_POINTER;
  *version = nullptr;
  const Json& runtime = script().value("runtime", Json::object());
  const Json found = runtime.value("version", Json("130.0.0.0"));
  if (found.is_null()) {
    const std::string text = runtime.value("hresult", std::string("0x80070002"));
    return static_cast<HRESULT>(std::stoul(text, nullptr, 16));
  }
  *version = co_string(found.get<std::string>());
  return S_OK;
}

HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  standin::open_log();
  return standin::create_environment(browser_folder, user_data_folder, options, handler);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  using namespace standin;
  if (reason == DLL_PROCESS_ATTACH) {
    dll_instance = instance;
    DisableThreadLibraryCalls(instance);
  } else if (reason == DLL_PROCESS_DETACH) {
    if (reserved == nullptr) {
      // Unloaded by the host: everything it was given must be back.
      end_message_window();
      log_line({{"outstanding", outstanding()}});
    } else {
      // The process is ending: what is still alive is only reported.
      log_line({{"at_exit", outstanding()}});
    }
    close_log();
  }
  return TRUE;
}

}  // extern "C"
