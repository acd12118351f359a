/*
 * Prepares the parts of a browser host run: a setup with a fresh token, a page session with the
 * narrowed command table, and a browser started on a redirect page. The setup's stop handler keeps
 * a reference to that page, so the page must outlive the setup.
 */
#include "app/serve/browser_run.hpp"

#include <utility>

#include "app/serve/browser_commands.hpp"
#include "app/serve/browser_launch.hpp"
#include "app/serve/random_token.hpp"
#include "app/session/end_process.hpp"
#include "commands/command_table.hpp"

namespace quillmoor {

std::variant<HttpHostSetup, std::string> browser_host_setup(const AppConfig& config, RedirectPage& redirect_page) {
  auto token = random_token();
  if (auto* failure = std::get_if<RandomFailure>(&token)) return failure->reason;
  HttpHostSetup setup;
  setup.assets = config.assets;
  setup.content_security_policy = config.content_security_policy;
  setup.token = std::get<std::string>(std::move(token));
  setup.end_stuck_process = [&redirect_page](int code) {
    redirect_page.remove();
    end_process(code);
  };
  return setup;
}

std::optional<std::string> open_browser_at(RedirectPage& redirect_page, const std::string& address) {
  // A location that is already set means an earlier call wrote the page: `address` is then
  // ignored, and a failed launch leaves the page in place.
  const bool written_before = !redirect_page.location().empty();
  if (!written_before) {
    if (auto error = redirect_page.write(address)) return error;
  }
  auto failed = launch_browser(redirect_page.location());
  if (failed && !written_before) redirect_page.remove();
  return failed;
}

PageSessionSetup browser_page_session(const AppConfig& config, std::vector<std::string> arguments) {
  return main_window_session(config, browser_command_table(make_command_table(), desktop_available),
                             std::move(arguments), std::string(HttpHost::PAGE_ORIGIN), {});
}

}  // namespace quillmoor
