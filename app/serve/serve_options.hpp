#pragma once
// The command line of the browser host:
//   quillmoor-serve [--port N] [--no-open] [--listen ADDRESS]... [FOLDER]
// --port      the port to listen on (default: any free one)
// --no-open   do not start a browser
// --listen    an address to listen on besides loopback (repeatable); the
//             page then answers anyone who can reach that address and
//             presents the printed token, so the program warns about it.
//             Only one numeric address of this machine (IPv6 with or
//             without brackets); wildcards, host names and the loopback
//             addresses (always listened on) are refused with the reason
// FOLDER      scanned as soon as the page opens; checked by main before
//             anything is bound (folder_argument.hpp)
// --help, -h and --version answer and end the program (a folder by one of
// those names is given as ./NAME)
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace quillmoor {

struct ServeOptions {
  int port = 0;
  bool open_browser = true;
  // Numeric, without brackets, IPv6 in RFC 5952 form; no repeats.
  std::vector<std::string> extra_addresses;
  std::optional<std::string> folder;
  bool show_help = false;
  bool show_version = false;
};

// The options, or the text explaining what is wrong with the command line.
std::variant<ServeOptions, std::string> parse_serve_options(std::span<const std::string> arguments);

inline constexpr const char* SERVE_USAGE =
    "usage: quillmoor-serve [--port N] [--no-open] [--listen ADDRESS]... [FOLDER]\n"
    "       quillmoor-serve --help | --version";

}  // namespace quillmoor
