#pragma once
// The checks every browser request passes before anything runs: the Host
// header must name this server on loopback (or an address the user chose to
// listen on), so a foreign name that resolves here (DNS rebinding) is turned
// away; a request that changes anything must come from a page of this very
// server (its Origin); commands and the event socket must carry the run's
// secret (never as a cookie: cookies are shared by every port of a host);
// and a JSON body must not nest deeper than the reader can take apart.
// Plain text functions, no sockets, so each rule is tested on its own.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillmoor {

// The host part of a Host header value: "127.0.0.1:8080" -> "127.0.0.1",
// "[::1]:8080" -> "[::1]", "localhost" -> "localhost". Nothing when the
// value is empty or malformed (a bad port, stray brackets, spaces).
std::optional<std::string_view> host_name_of(std::string_view host_header);

// Whether a Host header names this server: a loopback name (127.0.0.1,
// [::1], localhost in any case) or one of `extra_addresses` (the addresses
// given with --listen, IPv6 ones without brackets), with any port: a tunnel
// may forward another local port to this one. Without `ipv6_loopback` (the
// machine has no ::1, so the server could not hold the port there) [::1] and
// localhost are refused: a browser may reach them at whoever listens there.
bool host_is_allowed(std::string_view host_header, std::span<const std::string> extra_addresses,
                     bool ipv6_loopback = true);

// Whether an Origin header is this server's own page as the browser reached
// it, "http://" followed by the (already allowed) Host header value.
bool origin_is_own(std::string_view origin, std::string_view host_header);

// Compares two secrets in time that depends on their length only.
bool same_secret(std::string_view given, std::string_view expected);

// Whether a Sec-WebSocket-Protocol header (a comma-separated list) offers
// "quillmoor-token.<token>" with the run's token, compared as a secret.
bool subprotocols_hold_token(std::string_view protocols_header, std::string_view token);

// Whether no array or object in `json_text` opens more than `limit` levels
// deep, judged on the bytes before any document is built (building one from
// a deeply nested text recurses once per level). Brackets inside strings do
// not count; the text need not be valid JSON.
bool json_nesting_within(std::string_view json_text, std::size_t limit);

// Whether an Accept-Encoding header accepts brotli ("br" not refused by q=0).
bool accepts_brotli(std::string_view accept_encoding);

}  // namespace quillmoor
