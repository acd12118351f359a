// The stand-in runtime's shared state and the events the script raises.
//
// Threads: all of it belongs to the UI thread (the one that created the
// first environment). Completions and events are queued with `post` and run
// from the message-only window's messages, never inside a call of the host.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "app/windows/tests/webview2_standin/log.hpp"

namespace standin {

// The script QUILLMOOR_WV2_SCRIPT names (an empty object without one).
const Json& script();

// Queues `task` to run from a posted message on the UI thread.
void post(std::function<void()> task);
// Creates the message-only window on the calling thread (idempotent).
void make_message_window();
// Drops queued tasks and the window; called as the DLL is unloaded.
void end_message_window();
HWND message_window();

// Bookkeeping of what is alive: the stand-in's objects and the host's
// handlers it holds. `outstanding` lists them.
int track(const std::string& kind);
void untrack(int id);
Json outstanding();

// The host's window, as given to CreateCoreWebView2Controller.
HWND host_window();

// Events on the current view; each logs what the host did with it. They
// answer false (and log `no_view`) when there is no live view.
bool raise_request(const std::string& uri, const std::string& method);
bool raise_message(const std::string& text, const std::string& source, bool as_json);
bool raise_navigation(const std::string& uri, bool by_user);
bool raise_new_window(const std::string& uri, bool by_user);
bool raise_process_failed(const std::string& kind, const std::string& reason, int exit_code);

// Steps (script.cpp): started once, after the first navigation the host
// let through; `tick` is the 20 ms poll of a waiting step.
void start_steps();
void tick_steps();

}  // namespace standin
