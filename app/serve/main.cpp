// quillmoor-serve [--port N] [--no-open] [--listen ADDRESS]... [FOLDER]:
// the page in any browser, for machines without a desktop (reached through
// an SSH tunnel) and for testing the page against the real core.
//
// Start-up, in order: read the options and check the folder (a mistake there
// ends the program before anything is bound), take over Ctrl+C and
// termination (before any thread starts, so every thread inherits the
// blocked signals), make the run's token, bind the listening addresses, print
// the address to open, write the redirect page and start the browser on it,
// then run the host until interrupted.
//
// Threads: this file runs on the main thread, which becomes the host's
// event-loop thread inside `HttpHost::run`. The signal thread (StopSignals)
// posts the stop to that loop on the first interrupt; on a second one it
// removes the redirect page itself (RedirectPage is safe for that) and ends
// the process. The redirect page is owned here, declared before the signal
// handling so it outlives it, and removed on the way out of a normal stop.
#include <cstdio>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/session/app_config.hpp"
#include "app/session/asset_table.hpp"
#include "app/session/end_process.hpp"
#include "product/product.hpp"
#include "app/serve/browser_launch.hpp"
#include "app/serve/browser_run.hpp"
#include "app/serve/folder_argument.hpp"
#include "app/serve/http_host.hpp"
#include "app/serve/redirect_page.hpp"
#include "app/serve/serve_options.hpp"
#include "app/serve/stop_signals.hpp"
#include "core/scan/process_limits.hpp"
#include "core/desktop/initial_path.hpp"

namespace {

constexpr int USAGE_EXIT = 2;
constexpr int FATAL_EXIT = 101;
// What a shell reports for a program ended by Ctrl+C; a clean stop on
// request still counts as success.
constexpr int STOPPED_EXIT = 0;

// A name from the command line as it may be printed back: it can come from
// a shell's wildcard over someone else's files, so control characters (C0,
// DEL and UTF-8's C1) are shown as \xNN instead of reaching the terminal.
std::string printable(std::string_view name) {
  std::string shown;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    const bool c1 = byte == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9F &&
                    static_cast<unsigned char>(name[i + 1]) >= 0x80;
    if (byte >= 0x20 && byte != 0x7F && !c1) {
      shown += name[i];
      continue;
    }
    const unsigned value = c1 ? static_cast<unsigned char>(name[++i]) : byte;
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", value);
    shown += escaped;
  }
  return shown;
}

}  // namespace

using quillmoor::end_process;

int main() {
  // The arguments as the system recorded them, not main's argv: on Windows
  // that is the ANSI code page, which loses every character outside it and
  // with it the folder to scan.
  const std::vector<std::string> arguments = quillmoor::process_arguments();
  auto parsed = quillmoor::parse_serve_options(arguments);
  if (auto* error = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "quillmoor-serve: %s\n%s\n", printable(*error).c_str(), quillmoor::SERVE_USAGE);
    end_process(USAGE_EXIT);
  }
  auto options = std::get<quillmoor::ServeOptions>(std::move(parsed));
  if (options.show_help) {
    std::printf("%s\n\nShows %s in a web browser, served on this machine's loopback address.\n", quillmoor::SERVE_USAGE,
                std::string(quillmoor::PRODUCT_NAME).c_str());
    return 0;
  }
  if (options.show_version) {
    std::printf("quillmoor-serve %s\n", std::string(quillmoor::PRODUCT_VERSION).c_str());
    return 0;
  }
  if (options.folder) {
    if (auto problem = quillmoor::folder_argument_problem(*options.folder)) {
      std::fprintf(stderr, "quillmoor-serve: %s: %s\n%s\n", printable(*options.folder).c_str(), problem->c_str(),
                   quillmoor::SERVE_USAGE);
      end_process(USAGE_EXIT);
    }
  }

  // The host is made before the signal thread, which only ever posts to it.
  auto built = quillmoor::build_app_config(quillmoor::embedded_assets());
  if (auto* error = std::get_if<std::string>(&built)) {
    std::fprintf(stderr, "quillmoor-serve: failed to build the application configuration: %s\n", error->c_str());
    end_process(FATAL_EXIT);
  }
  auto config = std::get<quillmoor::AppConfig>(std::move(built));

  quillmoor::RedirectPage redirect_page;
  auto made = quillmoor::browser_host_setup(config, redirect_page);
  if (auto* reason = std::get_if<std::string>(&made)) {
    std::fprintf(stderr, "quillmoor-serve: cannot make the secret for this run: %s\n", reason->c_str());
    end_process(FATAL_EXIT);
  }
  auto setup = std::get<quillmoor::HttpHostSetup>(std::move(made));
  setup.port = options.port;
  setup.extra_addresses = options.extra_addresses;
  quillmoor::HttpHost host(std::move(setup));
  quillmoor::StopSignals stop_signals([&host] { host.stop(STOPPED_EXIT); },
                                      [&redirect_page] {
                                        redirect_page.remove();
                                        end_process(STOPPED_EXIT);
                                      });

  quillmoor::raise_descriptor_limit();
  if (auto error = host.bind()) {
    std::fprintf(stderr, "quillmoor-serve: %s\n", error->c_str());
    end_process(FATAL_EXIT);
  }
  for (const auto& note : host.bind_notes()) std::fprintf(stderr, "quillmoor-serve: %s\n", note.c_str());
  for (const auto& address : options.extra_addresses) {
    std::fprintf(stderr,
                 "quillmoor-serve: WARNING: also listening on %s: anyone who can reach it and learns the address "
                 "below can browse and move your files to the Trash\n",
                 address.c_str());
  }
  const std::string address = host.first_address();
  std::printf("Open %s\n", address.c_str());
  std::fflush(stdout);
  if (options.open_browser && quillmoor::desktop_available()) {
    if (auto failed = quillmoor::open_browser_at(redirect_page, address)) {
      std::fprintf(stderr, "quillmoor-serve: could not open a browser: %s\n", failed->c_str());
    }
  }

  std::vector<std::string> folder;
  if (options.folder) folder.push_back(*options.folder);
  const int code = host.run(quillmoor::browser_page_session(config, std::move(folder)));
  // end_process skips destructors: the page goes now.
  redirect_page.remove();
  end_process(code);
}
