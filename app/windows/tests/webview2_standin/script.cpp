// The script's steps, run one after another from the message-only window.
// A step either acts and moves on, or waits: a wait is polled every 20 ms
// until its condition holds or its time is up, which logs `step_failed` and
// closes the host's window so the run ends.
//
// Threads: the UI thread only (see runtime.hpp).
#include <windows.h>

#include <string>

#include "app/windows/tests/webview2_standin/runtime.hpp"

namespace standin {
namespace {

constexpr UINT_PTR POLL_TIMER = 1;
constexpr UINT POLL_MS = 20;

std::size_t step = 0;
bool started = false;
bool finished = false;
// Waits look at the calls from here on: the start of the last acting step,
// or just past what the last wait found, so successive waits prove order.
std::size_t cursor = 0;
ULONGLONG wait_began = 0;
bool waiting = false;
// WM_DPICHANGED's suggested rectangle must outlive the posted message.
RECT dpi_rect{};

const Json& steps() {
  static const Json none = Json::array();
  const Json& all = script();
  return all.contains("steps") && all["steps"].is_array() ? all["steps"] : none;
}

bool args_match(const Json& args, const Json& wanted) {
  if (!wanted.is_object()) return args == wanted;
  if (!args.is_object()) return false;
  for (const auto& [key, value] : wanted.items()) {
    if (!args.contains(key)) return false;
    if (value.is_object()) {
      if (!args_match(args[key], value)) return false;
    } else if (args[key] != value) {
      return false;
    }
  }
  return true;
}

// The first call at or after the cursor that `matches`, or npos.
template <class Match>
std::size_t find_call(Match matches) {
  const auto& calls = history();
  for (std::size_t i = cursor; i < calls.size(); ++i) {
    if (matches(calls[i])) return i;
  }
  return std::string::npos;
}

bool script_contains(const Json& call, const std::string& text) {
  return call.value("call", "") == "ICoreWebView2::ExecuteScript" &&
         call["args"].value("script", "").find(text) != std::string::npos;
}

void fail(const std::string& why) {
  log_line({{"step_failed", step}, {"op", steps()[step].value("op", "")}, {"why", why}});
  finished = true;
  waiting = false;
  KillTimer(message_window(), POLL_TIMER);
  if (HWND window = host_window()) PostMessageW(window, WM_CLOSE, 0, 0);
}

void next();

void done_step() {
  ++step;
  waiting = false;
  KillTimer(message_window(), POLL_TIMER);
  // Logged at once: after a closing step the host may never read another
  // message.
  if (step >= steps().size()) {
    finished = true;
    log_line({{"steps_done", step}});
    return;
  }
  post(next);
}

// A waiting step: true when it is over (done or failed).
bool poll(const Json& current) {
  const std::string op = current.value("op", "");
  const ULONGLONG waited = GetTickCount64() - wait_began;
  const ULONGLONG timeout = current.value("timeout_ms", 30000);
  if (op == "await_script") {
    const std::string text = current.value("contains", "");
    const std::size_t found = find_call([&](const Json& call) { return script_contains(call, text); });
    if (found != std::string::npos) {
      cursor = found + 1;
      return true;
    }
  } else if (op == "await_call") {
    const std::string name = current.value("call", "");
    const Json wanted = current.value("args_match", Json::object());
    const std::size_t found = find_call([&](const Json& call) {
      return call.value("call", "") == name && args_match(call.value("args", Json::object()), wanted);
    });
    if (found != std::string::npos) {
      cursor = found + 1;
      return true;
    }
  } else if (op == "await_no_call") {
    const std::string name = current.value("call", "");
    const std::size_t found = find_call([&](const Json& call) { return call.value("call", "") == name; });
    if (found != std::string::npos) {
      fail("called: " + name);
      return true;
    }
    return waited >= current.value("for_ms", 1000ULL);
  } else if (op == "sleep") {
    return waited >= current.value("ms", 0ULL);
  } else if (op == "await_file") {
    // Another process's turn: the harness makes the file when it is over.
    const std::string path = current.value("path", "");
    const int length = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), length);
    if (!path.empty() && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  }
  if (waited >= timeout) {
    fail("timed out");
    return true;
  }
  return false;
}

void wait_for(const Json& current) {
  waiting = true;
  wait_began = GetTickCount64();
  if (poll(current)) {
    if (!finished) done_step();
    return;
  }
  SetTimer(message_window(), POLL_TIMER, POLL_MS, nullptr);
}

// Runs the current step: true when it acted and is done at once.
bool act(const Json& current) {
  const std::string op = current.value("op", "");
  HWND window = host_window();
  log_line({{"step", step}, {"op", op}});
  if (op == "request") return raise_request(current.value("uri", ""), current.value("method", "GET"));
  if (op == "post") {
    return raise_message(current.value("text", ""), current.value("source", ""), current.value("as_json", false));
  }
  if (op == "navigate_start") return raise_navigation(current.value("uri", ""), current.value("user", false)) || true;
  if (op == "new_window") return raise_new_window(current.value("uri", ""), current.value("user", false));
  if (op == "process_failed") {
    return raise_process_failed(current.value("kind", ""), current.value("reason", "unexpected"),
                                current.value("exit_code", 1));
  }
  if (op == "move") {
    return SetWindowPos(window, nullptr, current.value("x", 0), current.value("y", 0), 0, 0,
                        SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
  }
  if (op == "resize") {
    return SetWindowPos(window, nullptr, 0, 0, current.value("w", 800), current.value("h", 600),
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
  }
  if (op == "dpi") {
    const Json rect = current.value("rect", Json::array({0, 0, 1200, 900}));
    dpi_rect = RECT{rect[0].get<LONG>(), rect[1].get<LONG>(), rect[2].get<LONG>(), rect[3].get<LONG>()};
    const WORD dpi = current.value("dpi", static_cast<WORD>(144));
    return PostMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&dpi_rect)) != FALSE;
  }
  if (op == "minimize") return (ShowWindow(window, SW_MINIMIZE), true);
  if (op == "maximize") return (ShowWindow(window, SW_MAXIMIZE), true);
  if (op == "restore") return (ShowWindow(window, SW_RESTORE), true);
  if (op == "focus") {
    // From elsewhere, so the window hears that it gains the focus.
    SetFocus(nullptr);
    SetFocus(window);
    return GetFocus() != nullptr;
  }
  if (op == "close") return PostMessageW(window, WM_CLOSE, 0, 0) != FALSE;
  if (op == "mark") {
    log_line({{"mark", current.value("name", "")}});
    return true;
  }
  log_line({{"script_error", "no such step: " + op}});
  return false;
}

void next() {
  if (finished) return;
  if (step >= steps().size()) {
    finished = true;
    log_line({{"steps_done", step}});
    return;
  }
  const Json& current = steps()[step];
  const std::string op = current.value("op", "");
  if (op.starts_with("await_") || op == "sleep") {
    wait_for(current);
    return;
  }
  cursor = history().size();
  if (!act(current)) {
    fail("the step could not act");
    return;
  }
  done_step();
}

}  // namespace

void start_steps() {
  if (started) return;
  started = true;
  post(next);
}

void tick_steps() {
  if (!waiting || finished) return;
  if (poll(steps()[step]) && !finished) done_step();
}

}  // namespace standin
