/*
 * Decides from header and body text alone whether a browser request may proceed. The Host check
 * first reduces the header to a bare name, then compares that name with the loopback names and the
 * extra addresses. The Origin check builds on a Host value that has already passed, so it must run
 * after it. The functions share no state and allocate little; returned views point into the
 * caller's text and are valid only as long as it is.
 */
#include "app/serve/request_checks.hpp"

#include <algorithm>
#include <cctype>

namespace quillmoor {

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Checks the form only, one to five digits. Empty text fails, so a Host of "localhost:" is
// refused.
bool is_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::optional<std::string_view> host_name_of(std::string_view host_header) {
  if (host_header.empty()) return std::nullopt;
  for (char c : host_header) {
    if (c <= ' ' || c == '/' || c == '@' || c == '\\' || c == '?' || c == '#') return std::nullopt;
  }
  std::string_view name = host_header;
  std::string_view rest;
  if (host_header.front() == '[') {
    std::size_t close = host_header.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // The brackets stay in the name, which is why callers compare against "[::1]" and not "::1".
    name = host_header.substr(0, close + 1);
    rest = host_header.substr(close + 1);
    if (!rest.empty() && (rest.front() != ':' || !is_port(rest.substr(1)))) return std::nullopt;
    return name;
  }
  // An IPv6 address without brackets fails here: "::1" splits at its first colon, and the
  // remaining ":1" is no port.
  std::size_t colon = host_header.find(':');
  if (colon != std::string_view::npos) {
    name = host_header.substr(0, colon);
    if (!is_port(host_header.substr(colon + 1))) return std::nullopt;
  }
  if (name.empty() || name.find(']') != std::string_view::npos) return std::nullopt;
  return name;
}

bool host_is_allowed(std::string_view host_header, std::span<const std::string> extra_addresses, bool ipv6_loopback) {
  auto name = host_name_of(host_header);
  if (!name) return false;
  if (*name == "127.0.0.1") return true;
  if (*name == "[::1]" || equal_ignoring_case(*name, "localhost")) return ipv6_loopback;
  return std::any_of(extra_addresses.begin(), extra_addresses.end(), [&](const std::string& address) {
    // Extra addresses are held without brackets while the name keeps them, so they are put back
    // before comparing.
    if (address.find(':') != std::string::npos) return equal_ignoring_case(*name, "[" + address + "]");
    return equal_ignoring_case(*name, address);
  });
}

bool origin_is_own(std::string_view origin, std::string_view host_header) {
  constexpr std::string_view SCHEME = "http://";
  return !host_header.empty() && origin.size() == SCHEME.size() + host_header.size() && origin.starts_with(SCHEME) &&
         equal_ignoring_case(origin.substr(SCHEME.size()), host_header);
}

bool same_secret(std::string_view given, std::string_view expected) {
  // An empty expected secret matches nothing, not even an empty given one.
  if (given.size() != expected.size() || expected.empty()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Differing bits pile up over the whole length; returning at the first mismatch would reveal
    // how many leading characters were right.
    difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
  }
  return difference == 0;
}

bool subprotocols_hold_token(std::string_view protocols_header, std::string_view token) {
  constexpr std::string_view PREFIX = "quillmoor-token.";
  bool found = false;
  while (!protocols_header.empty()) {
    std::size_t end = protocols_header.find(',');
    std::string_view item = trim(protocols_header.substr(0, end));
    protocols_header = end == std::string_view::npos ? std::string_view{} : protocols_header.substr(end + 1);
    // Every offer is compared, so the time taken does not tell which one was close.
    if (item.starts_with(PREFIX) && same_secret(item.substr(PREFIX.size()), token)) found = true;
  }
  return found;
}

bool json_nesting_within(std::string_view json_text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : json_text) {
    if (in_string) {
      // The character after a backslash is skipped, so an escaped quote does not end the string.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // With a limit of 2, "[[1]]" passes and "[[[" fails at its third bracket.
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

bool accepts_brotli(std::string_view accept_encoding) {
  while (!accept_encoding.empty()) {
    std::size_t end = accept_encoding.find(',');
    std::string_view item = trim(accept_encoding.substr(0, end));
    accept_encoding = end == std::string_view::npos ? std::string_view{} : accept_encoding.substr(end + 1);
    std::size_t semicolon = item.find(';');
    // The first "br" entry settles the answer; other codings, "*" included, are passed over.
    if (!equal_ignoring_case(trim(item.substr(0, semicolon)), "br")) continue;
    if (semicolon == std::string_view::npos) return true;
    std::string_view quality = trim(item.substr(semicolon + 1));
    // "q=0", "q=0.0", "q=0.000": refused; any other weight accepts.
    if (!quality.starts_with("q=")) return true;
    quality.remove_prefix(2);
    // One character other than "0" or "." accepts: "0.5" does through its 5, "0.000" does not, nor
    // does an empty weight.
    return !std::all_of(quality.begin(), quality.end(), [](char c) { return c == '0' || c == '.'; });
  }
  return false;
}

}  // namespace quillmoor
