#include "app/serve/serve_options.hpp"

#include <charconv>

namespace quillmoor {

std::variant<ServeOptions, std::string> parse_serve_options(std::span<const std::string> arguments) {
  ServeOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    if (arg == "--help" || arg == "-h") {
      options.show_help = true;
      return options;
    } else if (arg == "--version") {
      options.show_version = true;
      return options;
    } else if (arg == "--no-open") {
      options.open_browser = false;
    } else if (arg == "--port" || arg == "--listen") {
      if (i + 1 == arguments.size()) return arg + " needs a value";
      const std::string& value = arguments[++i];
      if (arg == "--listen") {
        if (value.empty()) return std::string("--listen needs an address");
        options.extra_addresses.push_back(value);
        continue;
      }
      int port = -1;
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (error != std::errc() || end != value.data() + value.size() || port < 1 || port > 65535) {
        return "--port needs a number from 1 to 65535, not \"" + value + "\"";
      }
      options.port = port;
    } else if (arg.starts_with("--")) {
      return "unknown option " + arg;
    } else if (options.folder) {
      return std::string("only one folder can be given");
    } else {
      options.folder = arg;
    }
  }
  return options;
}

}  // namespace quillmoor
