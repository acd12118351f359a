#include "app/serve/serve_options.hpp"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>

namespace quillmoor {

namespace {

struct ListenRefusal {
  std::string reason;
};

ListenRefusal every_address(const std::string& given) {
  return ListenRefusal{"--listen refuses \"" + given +
                       "\": it stands for every address of this machine, and the server's Host check cannot know "
                       "which names reach it; give one address of this machine"};
}

// RFC 5952's text of an IPv6 address, which is also how a browser writes it
// in the Host header (lower case, no leading zeros, the longest run of two or
// more zero groups as "::"), so the Host check compares like with like.
std::string ipv6_text(const std::array<unsigned char, 16>& bytes) {
  std::array<unsigned, 8> groups{};
  for (std::size_t i = 0; i < 8; ++i) groups[i] = (unsigned{bytes[2 * i]} << 8) | bytes[2 * i + 1];
  std::size_t best_start = 8, best_length = 0;
  for (std::size_t i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && groups[end] == 0) ++end;
    if (end - i > best_length && end - i >= 2) best_start = i, best_length = end - i;
    i = end;
  }
  std::string text;
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      text += "::";
      i += best_length - 1;
      continue;
    }
    if (!text.empty() && !text.ends_with(':')) text += ':';
    char group[8];
    std::snprintf(group, sizeof group, "%x", groups[i]);
    text += group;
  }
  return text;
}

// The address --listen may take, in the form the Host check compares, or
// why it is refused. Only a numeric address of one interface passes: a
// wildcard answers on names the Host check cannot know, and a host name may
// resolve to something else (or to several addresses) by the time a
// request arrives.
std::variant<std::string, ListenRefusal> listen_address(std::string value) {
  const std::string given = value;
  // Brackets are how an IPv6 address is written beside a port; only one
  // may be in them.
  const bool bracketed = value.size() >= 2 && value.front() == '[' && value.back() == ']';
  if (bracketed) value = value.substr(1, value.size() - 2);
  if (value.empty() || value == "*" || value == "0.0.0.0" || value == "::") {
    return every_address(given);
  }
  std::array<unsigned char, 16> bytes{};
  if (!bracketed && inet_pton(AF_INET, value.c_str(), bytes.data()) == 1) {
    if (bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0) return every_address(given);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    // A browser reads a leading zero as octal; only the plain form means
    // the same address to both.
    if (value != text) return ListenRefusal{"--listen: write \"" + given + "\" as " + text};
    if (value == "127.0.0.1") return ListenRefusal{"--listen: 127.0.0.1 is always listened on"};
    return value;
  }
  if (inet_pton(AF_INET6, value.c_str(), bytes.data()) == 1) {
    const bool zeros_then_ffff =
        std::all_of(bytes.begin(), bytes.begin() + 10, [](unsigned char b) { return b == 0; }) && bytes[10] == 0xff &&
        bytes[11] == 0xff;
    if (zeros_then_ffff) {
      return ListenRefusal{"--listen: \"" + given + "\" is an IPv4 address in IPv6 form; give the IPv4 address"};
    }
    const std::string text = ipv6_text(bytes);
    if (text == "::") return every_address(given);
    if (text == "::1") return ListenRefusal{"--listen: ::1 is always listened on"};
    return text;
  }
  return ListenRefusal{"--listen needs a numeric IPv4 or IPv6 address of this machine, not \"" + given +
                       "\": a name may lead to another address by the time a request comes, and the server's Host "
                       "check can only compare addresses (localhost is always listened on)"};
}

}  // namespace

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
        auto address = listen_address(value);
        if (auto* refusal = std::get_if<ListenRefusal>(&address)) return std::move(refusal->reason);
        auto& text = std::get<std::string>(address);
        if (std::find(options.extra_addresses.begin(), options.extra_addresses.end(), text) ==
            options.extra_addresses.end()) {
          options.extra_addresses.push_back(std::move(text));
        }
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
