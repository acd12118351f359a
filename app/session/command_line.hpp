#pragma once
// The desktop program's command line. Besides the folder to scan at start
// (read later by `initial_path`), the program answers --help and --version
// and accepts --automation, the hook WebKit's WebDriver tests start it with,
// and --ready-event=NAME, which the copy relaunched as administrator gets.
// Everything else is passed on unchanged, so a folder whose name looks like
// an option is still reachable as ./NAME or after "--".
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor {

enum class LaunchAction { open_window, show_help, show_version };

struct LaunchOptions {
  LaunchAction action = LaunchAction::open_window;
  bool automation = false;
  // --ready-event=NAME (not in the help): the signal an elevated copy raises
  // for the copy that started it once its page is loaded; "" when absent.
  std::string ready_event;
  // The arguments after the program's name that are not its own options.
  std::vector<std::string> arguments;
};

// `args` are the arguments after the program's name, in order.
LaunchOptions parse_command_line(const std::vector<std::string_view>& args);

std::string help_text();
std::string version_text();

}  // namespace quillmoor
