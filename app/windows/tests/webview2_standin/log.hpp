// The stand-in's record: one JSON object per line, appended to the file
// QUILLMOOR_WV2_LOG names and kept in memory for the script's waits.
//
// Threads: WebView2 is single-threaded, and so is everything the stand-in
// does; the one thread that first created an environment is the UI thread.
// A call from any other thread is still recorded (under the mutex) and marked
// `"tid_ui":false`, which the checker treats as a failure.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace standin {

using Json = nlohmann::json;

// Opens the record (idempotent); called by each export before anything else.
void open_log();
// Closes the record's file handle; the in-memory history stays.
void close_log();
void set_ui_thread();

// Appends `line` with its sequence number, milliseconds since load, and
// whether it came from the UI thread.
void log_line(Json line);
// A call the host made, with its arguments; kept in the history too.
void log_call(const std::string& call, Json args = Json::object());
// Logs the method as `unexpected` and answers E_NOTIMPL.
HRESULT unexpected_call(const char* call);

// Every call logged so far (objects with "call" and "args").
const std::vector<Json>& history();

std::string narrow(LPCWSTR text);
std::wstring widen(const std::string& text);
// A copy allocated with CoTaskMemAlloc, as WebView2 hands strings out.
LPWSTR co_string(const std::string& text);
std::string hresult_text(HRESULT result);

}  // namespace standin
