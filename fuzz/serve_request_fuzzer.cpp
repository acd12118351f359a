// What the browser host reads from a request before anything runs: the
// Host, Origin, Sec-WebSocket-Protocol and Accept-Encoding headers, the
// session secret, and the bridge's body (its nesting, the JSON text and the
// "<id>\n<message>" post the page session takes apart). The fields are cut from the input by libFuzzer's
// data provider.
//
// Properties: a host name is a non-empty part of its header and every
// allowed header has one; an address the user listens on is allowed as its
// own Host; a page of this server always passes the Origin check, and a
// passing Origin is exactly "http://" and the Host; without IPv6 loopback
// fewer names pass, never more; an offered token is found only when it is
// the secret, and always when offered; secrets match only when equal and
// non-empty; brotli is accepted only when named; a post's id and message
// come back from the text they were written as; a body whose nesting is
// within the bound is never refused by a larger bound, and a document read
// from such a text copies and ends without trouble.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/session/page_channel.hpp"
#include "app/serve/request_checks.hpp"
#include "commands/json.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

using namespace quillmoor;

bool is_part_of(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

bool contains_ignoring_case(std::string_view text, std::string_view word) {
  return std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         }) != text.end();
}

void check_host(const std::string& host, const std::string& address) {
  const std::optional<std::string_view> name = host_name_of(host);
  if (name) {
    FUZZ_CHECK(!name->empty());
    FUZZ_CHECK(is_part_of(*name, host));
  }
  const std::string extra[] = {address};
  if (host_is_allowed(host, extra)) FUZZ_CHECK(name.has_value());
  if (host_is_allowed(host, {})) FUZZ_CHECK(host_is_allowed(host, extra));
  if (host_is_allowed(host, extra, false)) FUZZ_CHECK(host_is_allowed(host, extra));

  // An address given to listen on, reached by the browser as itself.
  const bool ipv6 = address.find(':') != std::string::npos;
  const std::string as_host = ipv6 ? "[" + address + "]" : address;
  const std::optional<std::string_view> address_name = host_name_of(as_host);
  if (address_name && *address_name == as_host) FUZZ_CHECK(host_is_allowed(as_host + ":8411", extra));

  FUZZ_CHECK(origin_is_own("http://" + host, host) == !host.empty());
}

void check_origin(const std::string& origin, const std::string& host) {
  if (origin_is_own(origin, host)) {
    FUZZ_CHECK(origin.size() == host.size() + 7);
    FUZZ_CHECK(origin.starts_with("http://"));
  }
}

void check_token_offer(const std::string& header, const std::string& secret) {
  if (subprotocols_hold_token(header, secret)) {
    FUZZ_CHECK(!secret.empty());
    FUZZ_CHECK(header.find("quillmoor-token." + secret) != std::string::npos);
  }
  if (!secret.empty() && secret.find(',') == std::string::npos && secret.back() != ' ' && secret.back() != '\t') {
    FUZZ_CHECK(subprotocols_hold_token(header + ",quillmoor-token." + secret, secret));
  }
}

void check_nesting(const std::string& body, std::size_t limit) {
  const bool within = json_nesting_within(body, limit);
  if (within) FUZZ_CHECK(json_nesting_within(body, limit + 1));
  if (!json_nesting_within(body, limit + 1)) FUZZ_CHECK(!within);
  if (within) {
    // Only a text within the bound is ever taken apart, and its document
    // is copied and destroyed as the bridge does.
    const Json message = Json::parse(body, nullptr, false);
    const Json copy = message;
    FUZZ_CHECK(copy == message || message.is_discarded() || copy.dump() == message.dump());
  }
}

void check_post(const std::string& text) {
  if (std::optional<PagePost> post = parse_page_post(text)) {
    FUZZ_CHECK(is_part_of(post->message, text));
    FUZZ_CHECK(std::to_string(post->id) + "\n" + std::string(post->message) == text ||
               text.starts_with('0'));  // leading zeros name the same id
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string host = input.ConsumeRandomLengthString(256);
  const std::string address = input.ConsumeRandomLengthString(64);
  const std::string origin = input.ConsumeRandomLengthString(256);
  const std::string protocols = input.ConsumeRandomLengthString(512);
  const std::string other = input.ConsumeRandomLengthString(32);
  const std::size_t depth = input.ConsumeIntegralInRange<std::size_t>(0, 80);
  const std::string secret = input.ConsumeRandomLengthString(64);
  const std::string encoding = input.ConsumeRandomLengthString(256);
  const std::uint64_t id = input.ConsumeIntegralInRange<std::uint64_t>(0, 999'999'999'999'999);
  const std::string body = input.ConsumeRemainingBytesAsString();

  check_host(host, address);
  check_origin(origin, host);
  check_token_offer(protocols, secret);

  FUZZ_CHECK(same_secret(secret, secret) == !secret.empty());
  FUZZ_CHECK(same_secret(other, secret) == (other == secret && !secret.empty()));

  if (accepts_brotli(encoding)) FUZZ_CHECK(contains_ignoring_case(encoding, "br"));

  check_post(body);
  const std::string written = std::to_string(id) + "\n" + body;
  const std::optional<PagePost> post = parse_page_post(written);
  FUZZ_CHECK(post.has_value() && post->id == id && post->message == body);

  // The bridge's own reading of a body: too deep, a JSON text or a
  // refusal, never a throw.
  check_nesting(body, depth);
  return 0;
}
