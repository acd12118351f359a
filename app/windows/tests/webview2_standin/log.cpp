/*
 * Writes a log of JSON objects, one a line, to the file QUILLMOOR_WV2_LOG names, and keeps the
 * recorded calls in memory as well. log_call and unexpected_call build a line and pass it to
 * log_line, which numbers, times and appends it under the one mutex. open_log has to come first
 * for lines to reach the file; without it they are still numbered, and calls still kept. The text
 * helpers convert between UTF-8 and the wide strings of Windows and COM.
 */
#include "app/windows/tests/webview2_standin/log.hpp"

#include <cstdio>
#include <mutex>

namespace standin {
namespace {

std::mutex lock;
HANDLE file = INVALID_HANDLE_VALUE;
bool opened = false;
DWORD ui_thread = 0;
std::size_t sequence = 0;
ULONGLONG started = GetTickCount64();
std::vector<Json> calls;

// Called with the lock held, which keeps lines whole and in the order of their numbers.
void write(const std::string& text) {
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

void open_log() {
  std::lock_guard guard(lock);
  if (opened) return;
  // Set before anything can fail, so there is one attempt in a run: a later call does nothing,
  // even after close_log.
  opened = true;
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetEnvironmentVariableW(L"QUILLMOOR_WV2_LOG", path, MAX_PATH * 4);
  if (length == 0 || length >= MAX_PATH * 4) return;
  // Append access puts each write at the end of an existing file, and the sharing flags let others
  // read or write it meanwhile.
  file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

void close_log() {
  std::lock_guard guard(lock);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  file = INVALID_HANDLE_VALUE;
}

void set_ui_thread() {
  std::lock_guard guard(lock);
  // The first caller wins; later calls change nothing.
  if (ui_thread == 0) ui_thread = GetCurrentThreadId();
}

void log_line(Json line) {
  std::lock_guard guard(lock);
  line["seq"] = ++sequence;
  line["ms"] = GetTickCount64() - started;
  // Until the UI thread is known, lines from any thread count as its own.
  line["tid_ui"] = ui_thread == 0 || ui_thread == GetCurrentThreadId();
  // Copied after the stamps are added, so the history carries them too. Unexpected calls go to the
  // file only.
  if (line.contains("call")) calls.push_back(line);
  // Text that is not UTF-8 is replaced rather than thrown on: the log must
  // never end the host.
  write(line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
}

void log_call(const std::string& call, Json args) {
  Json line;
  line["call"] = call;
  line["args"] = std::move(args);
  log_line(std::move(line));
}

// Returns the error code so that a stub can log and fail in one statement.
HRESULT unexpected_call(const char* call) {
  Json line;
  line["unexpected"] = call;
  log_line(std::move(line));
  return E_NOTIMPL;
}

const std::vector<Json>& history() { return calls; }

std::string narrow(LPCWSTR text) {
  if (text == nullptr) return {};
  // The -1 makes the size include the closing zero: "ab" gives 3, and the string is made 2 long. A
  // size of 0 is a failed conversion, 1 an empty text.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string result(static_cast<std::size_t>(size - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
  return result;
}

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
  return result;
}

LPWSTR co_string(const std::string& text) {
  const std::wstring wide = widen(text);
  // The caller owns the copy and frees it with CoTaskMemFree. The extra unit is for the closing
  // zero, which wide.copy does not write.
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
  if (copy == nullptr) return nullptr;
  wide.copy(copy, wide.size());
  copy[wide.size()] = L'\0';
  return copy;
}

std::string hresult_text(HRESULT result) {
  // Ten characters and the closing zero fit: E_NOTIMPL becomes 0x80004001.
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

}  // namespace standin
