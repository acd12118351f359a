/*
 * Sorts the program's arguments in one left-to-right pass into launch options and leftovers, and
 * builds the help and version texts. Parsing has no failure result: an unrecognised option lands
 * among the leftovers, in order. Both texts are returned, not printed, and end in a newline.
 */
#include "app/session/command_line.hpp"

#include "product/product.hpp"

namespace quillmoor {
namespace {

constexpr std::string_view READY_EVENT = "--ready-event=";

}  // namespace

LaunchOptions parse_command_line(const std::vector<std::string_view>& args) {
  LaunchOptions options;
  bool options_ended = false;
  for (std::string_view arg : args) {
    if (!options_ended) {
      if (arg == "--") {
        // Only the first "--" is swallowed: "-- --help --" leaves "--help" and "--" as arguments.
        options_ended = true;
        continue;
      }
      // The first informational option wins; the window is not opened.
      if (arg == "--help" || arg == "-h") {
        if (options.action == LaunchAction::open_window) options.action = LaunchAction::show_help;
        continue;
      }
      if (arg == "--version") {
        if (options.action == LaunchAction::open_window) options.action = LaunchAction::show_version;
        continue;
      }
      if (arg == "--automation") {
        options.automation = true;
        continue;
      }
      // The first one counts; a later one is dropped, not taken as a folder.
      if (arg.starts_with(READY_EVENT)) {
        // An empty value leaves the field empty, so a later non-empty one is still taken.
        if (options.ready_event.empty()) options.ready_event = arg.substr(READY_EVENT.size());
        continue;
      }
    }
    // Copied into an owned string, so the result can outlive the caller's views.
    options.arguments.emplace_back(arg);
  }
  return options;
}

std::string help_text() {
  const std::string program(PROGRAM_NAME);
  return "Usage: " + program + " [FOLDER]\n" + std::string(PRODUCT_DESCRIPTION) +
         "\n"
         "\n"
         "Opens the window; with FOLDER, scans that folder at once. A FOLDER\n"
         "whose name begins with '-' is given as ./NAME or after '--'.\n"
         "\n"
         "Options:\n"
         "  -h, --help     show this help and exit\n"
         "      --version  show the version and exit\n";
}

std::string version_text() { return std::string(PROGRAM_NAME) + " " + std::string(PRODUCT_VERSION) + "\n"; }

}  // namespace quillmoor
