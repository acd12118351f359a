// quillmoor [FOLDER]: the desktop program.
//
// Start-up, in order: take this copy's instance slot and with it its
// profile folder, remove that folder's webview caches, assemble the host,
// build the compiled-in configuration on a thread of its own (8 MiB stack),
// then run the host, which opens the main window and keeps the main thread
// in its event loop until the window is closed. Once the page is up, the
// main window becomes the owner of the shell's dialogs, and a copy started
// as administrator tells the copy that started it (--ready-event) that it
// may end. Fatal start-up failures end the process with status 101.
//
// Threads: this file runs on the main thread, which becomes the event-loop
// thread inside `run_window_host`; the configuration thread lives only
// while the configuration is built and is joined before the host starts.
// The owner window is read by command workers (an atomic in the core).
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/program/browser_fallback.hpp"
#include "app/program/instance_slot.hpp"
#include "app/session/app_config.hpp"
#include "app/session/asset_table.hpp"
#include "app/session/command_line.hpp"
#include "app/session/end_process.hpp"
#include "app/session/fatal_message.hpp"
#include "product/product.hpp"
#include "app/session/webview_profile.hpp"
#include "app/session/window_frame.hpp"
#include "app/session/window_host.hpp"
#include "commands/command_table.hpp"
#include "core/desktop/initial_path.hpp"
#include "core/desktop/owner_window.hpp"
#include "core/desktop/relaunch.hpp"
#include "core/scan/process_limits.hpp"
#include "core/base/sized_thread.hpp"

namespace {

constexpr int FATAL_EXIT = 101;
constexpr std::size_t CONFIG_THREAD_STACK = 8u << 20;

[[noreturn]] void fatal(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  quillmoor::show_fatal_message(text);
  quillmoor::end_process(FATAL_EXIT);
}

}  // namespace

int main() {
  // --help and --version answer without opening a window; `--automation`
  // lets WebKit's WebDriver drive the window (tests); the remaining
  // arguments are read later by `initial_path`. They come as the system
  // recorded them, not through main's ANSI argv: on Windows that loses every
  // character outside the code page, and with it the folder the elevated
  // copy is to resume on.
  const std::vector<std::string> given = quillmoor::process_arguments();
  auto options = quillmoor::parse_command_line(std::vector<std::string_view>(given.begin(), given.end()));
  if (options.action == quillmoor::LaunchAction::show_help) {
    std::fputs(quillmoor::help_text().c_str(), stdout);
    return 0;
  }
  if (options.action == quillmoor::LaunchAction::show_version) {
    std::fputs(quillmoor::version_text().c_str(), stdout);
    return 0;
  }

  quillmoor::raise_descriptor_limit();
  auto profile = quillmoor::webview_profile_from_environment(quillmoor::PRODUCT_IDENTIFIER);
  // Held until the process ends: a later start then takes another folder
  // and never clears this copy's caches.
  const auto slot = quillmoor::settle_profile(profile, quillmoor::PRODUCT_IDENTIFIER);

  quillmoor::HostAssembly assembly;
  assembly.startup_step = [](const quillmoor::WindowHost& host) {
    quillmoor::set_window_frame_attributes(host);
    quillmoor::set_owner_window(host.native_window("main"));
  };
  // The copy that started this one waits for its page, not just its window.
  if (!options.ready_event.empty()) {
    assembly.page_loaded = [ready_event = options.ready_event] { quillmoor::signal_ready(ready_event); };
  }
  assembly.commands = quillmoor::make_command_table();
  assembly.arguments = std::move(options.arguments);
  assembly.profile = std::move(profile);
  assembly.automation = options.automation;

  std::optional<std::variant<quillmoor::AppConfig, std::string>> built;
  {
    quillmoor::SizedThread builder(CONFIG_THREAD_STACK,
                                   [&built] { built = quillmoor::build_app_config(quillmoor::embedded_assets()); });
    if (!builder.started()) fatal("unable to create thread with 8MiB stack");
  }
  if (!built) fatal("failed to build the application configuration: the configuration thread ended early");
  if (auto* error = std::get_if<std::string>(&*built)) {
    fatal("failed to build the application configuration: " + *error);
  }

  const quillmoor::AppConfig& config = std::get<quillmoor::AppConfig>(*built);
  auto outcome = quillmoor::run_window_host(std::move(assembly), config);
  quillmoor::set_owner_window(nullptr);
  if (auto* error = std::get_if<quillmoor::HostError>(&outcome)) {
    const std::string text = "error while running Quillmoor: " + error->text;
    if (!error->webview_unavailable) fatal(text);
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    auto offer = quillmoor::offer_browser_host(
        text, config,
        quillmoor::parse_command_line(std::vector<std::string_view>(given.begin(), given.end())).arguments);
    if (auto* code = std::get_if<int>(&offer)) quillmoor::end_process(*code);
    // A "No" was said to the box that showed the text already.
    if (std::get<quillmoor::BrowserOffer>(offer) == quillmoor::BrowserOffer::not_made) {
      quillmoor::show_fatal_message(text);
    }
    quillmoor::end_process(FATAL_EXIT);
  }
  quillmoor::end_process(std::get<int>(outcome));
}
