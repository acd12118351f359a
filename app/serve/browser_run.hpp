#pragma once
// One run of the browser host as every program that starts one makes it:
// quillmoor-serve, and the desktop program when its web view cannot start.
// Both serve the same page under the same protections, with the same
// commands, and start the browser the same way; what differs (options,
// where the address is printed, how the user stops the run) stays with each
// program.
//
// Threads: all three on the thread that owns the host; the setup's
// `end_stuck_process` later runs on the host's stop watch (see
// http_host.hpp), which is why the redirect page it removes must be safe
// from there (it is: redirect_page.hpp).
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/serve/http_host.hpp"
#include "app/serve/redirect_page.hpp"
#include "app/session/app_config.hpp"
#include "app/session/page_session.hpp"

namespace quillmoor {

// The host's setup for `config`'s page with a fresh secret for this run,
// every other bound at its default; a stop the workers hold up removes
// `redirect_page` (it holds the secret) before it ends the process. Why not,
// when no secret could be made.
std::variant<HttpHostSetup, std::string> browser_host_setup(const AppConfig& config, RedirectPage& redirect_page);

// Starts the default browser on a redirect page to `address`, so the secret
// stays off every command line; the page already written is used again.
// Nothing on success, else why not (a page written for this attempt is
// removed again).
std::optional<std::string> open_browser_at(RedirectPage& redirect_page, const std::string& address);

// The session a browser host runs: the browser's command table, no window
// services (a browser has no window of ours and opens links itself), and
// the host's own page origin.
PageSessionSetup browser_page_session(const AppConfig& config, std::vector<std::string> arguments);

}  // namespace quillmoor
