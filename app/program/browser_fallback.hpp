#pragma once
// The way into the program when its window cannot show the page because the
// web view is missing or would not start: the page in the user's default
// browser instead, served in this process by the browser host (loopback
// only, the run's secret, its Host and Origin checks), as quillmoor-serve
// serves it. Offered on Windows (browser_fallback_win.cpp), where the
// WebView2 runtime may be absent; not on Linux (browser_fallback_linux.cpp),
// whose window host explains its own failures.
//
// Threads: called on the main thread after the window host has returned;
// when the offer is taken, that thread becomes the browser host's loop until
// the user quits.
#include <string>
#include <variant>
#include <vector>

#include "app/session/app_config.hpp"

namespace quillmoor {

enum class BrowserOffer {
  // The user read `why` in the offer and said no: the failure was shown.
  declined,
  // No offer was made, or the browser host could not start: the failure
  // still has to be shown.
  not_made,
};

// Asks, showing `why`, whether to open the page in the default browser;
// when the user agrees, serves it there until they quit (from the
// notification-area icon, or Ctrl+C in the console the program was started
// from) and answers the exit code. `arguments` as the window would have
// taken them (a folder to scan).
std::variant<int, BrowserOffer> offer_browser_host(const std::string& why, const AppConfig& config,
                                                   std::vector<std::string> arguments);

}  // namespace quillmoor
