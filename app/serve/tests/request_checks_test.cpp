/*
 * Feeds literal header values, secrets and JSON text to the request checks and compares each yes
 * or no with the expected one. The larger tests run a table of rows through one predicate and
 * print the offending input on failure; the smaller ones call it directly. The tests share no
 * state and need no server or socket, so a new edge case is one more row or line.
 */
#include "app/serve/request_checks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmoor {
namespace {

TEST(RequestChecks, HostHeaderMustNameThisServer) {
  // Extra addresses are listed bare, but an IPv6 one matches a Host value only in brackets:
  // "[fe80::1]:8080" passes, while an unbracketed "::1" is refused.
  const std::vector<std::string> extra{"192.168.1.5", "fe80::1"};
  struct Case {
    const char* host;
    bool allowed;
  };
  const Case cases[] = {
      {"127.0.0.1:8080", true},
      {"127.0.0.1", true},
      {"[::1]:8080", true},
      {"localhost:9000", true},
      {"LocalHost:9000", true},
      {"192.168.1.5:8080", true},
      {"[fe80::1]:8080", true},
      {"", false},
      {"evil.example:8080", false},
      {"127.0.0.1.evil.example", false},
      {"localhost.evil.example:8080", false},
      {"127.0.0.2:8080", false},
      {"[::2]:8080", false},
      {"::1", false},
      {"127.0.0.1:80x", false},
      {"127.0.0.1:", false},
      {"user@127.0.0.1:8080", false},
      {"127.0.0.1 :8080", false},
      {"[::1]x", false},
      {"192.168.1.6", false},
  };
  for (const Case& c : cases) EXPECT_EQ(host_is_allowed(c.host, extra), c.allowed) << c.host;
}

TEST(RequestChecks, OriginMustBeThisServersOwnPage) {
  EXPECT_TRUE(origin_is_own("http://127.0.0.1:8080", "127.0.0.1:8080"));
  EXPECT_TRUE(origin_is_own("http://localhost:8080", "LOCALHOST:8080"));
  EXPECT_FALSE(origin_is_own("", "127.0.0.1:8080"));
  EXPECT_FALSE(origin_is_own("null", "127.0.0.1:8080"));
  EXPECT_FALSE(origin_is_own("http://127.0.0.1:8081", "127.0.0.1:8080"));
  // Scheme and port both count: https on the same host and port is refused, and so is port 8081
  // against 8080.
  EXPECT_FALSE(origin_is_own("https://127.0.0.1:8080", "127.0.0.1:8080"));
  EXPECT_FALSE(origin_is_own("http://evil.example", "127.0.0.1:8080"));
  EXPECT_FALSE(origin_is_own("http://", ""));
}

TEST(RequestChecks, WithoutIpv6LoopbackOnlyTheIpv4NameIsOurs) {
  const std::vector<std::string> extra{"192.168.1.5"};
  EXPECT_TRUE(host_is_allowed("127.0.0.1:8080", extra, false));
  EXPECT_TRUE(host_is_allowed("192.168.1.5:8080", extra, false));
  // With the last argument false, localhost goes together with [::1], with or without a port,
  // while listed extra addresses still pass.
  EXPECT_FALSE(host_is_allowed("[::1]:8080", extra, false));
  EXPECT_FALSE(host_is_allowed("localhost:8080", extra, false));
  EXPECT_FALSE(host_is_allowed("LOCALHOST", extra, false));
}

TEST(RequestChecks, TheEventSocketOffersTheToken) {
  const std::string token = "00ff";
  struct Case {
    const char* header;
    bool holds;
  };
  // The token has to fill a whole list entry after its prefix: 00f, 00ff0 and 00FF all fail
  // against 00ff, while spaces around an entry and other entries before it do no harm.
  const Case cases[] = {
      {"quillmoor, quillmoor-token.00ff", true},
      {"quillmoor-token.00ff", true},
      {" quillmoor-token.00ff , quillmoor", true},
      {"quillmoor-token.0000, quillmoor-token.00ff", true},
      {"quillmoor", false},
      {"", false},
      {"quillmoor-token.", false},
      {"quillmoor-token.00f", false},
      {"quillmoor-token.00ff0", false},
      {"quillmoor-token.00FF", false},
      {"xquillmoor-token.00ff", false},
      {"quillmoor-token.00ff;", false},
      {"00ff", false},
  };
  for (const Case& c : cases) EXPECT_EQ(subprotocols_hold_token(c.header, token), c.holds) << c.header;
  // An empty token matches nothing, not even an entry that ends right after the prefix.
  EXPECT_FALSE(subprotocols_hold_token("quillmoor-token.", ""));
}

TEST(RequestChecks, NestingIsJudgedOnTheText) {
  struct Case {
    std::string text;
    bool within;
  };
  // Objects and arrays count towards the same limit of 3: {"a":{"b":[1]}} reaches exactly 3, and
  // one more bracket makes 4. Unclosed text such as "[[[" passes, because only depth is judged,
  // not validity.
  const Case cases[] = {
      {"", true},
      {"1", true},
      {"[[[]]]", true},
      {"[[[[]]]]", false},
      {"{\"a\":{\"b\":[1]}}", true},
      {"{\"a\":{\"b\":[[1]]}}", false},
      {"[[[]]],[[[]]]", true},       // closed levels do not add up
      {"[\"[[[[[\"]", true},         // brackets in a string
      {"[\"\\\"[[[[\"]", true},      // an escaped quote does not end the string
      {"[\"\\\\\",[[[]]]]", false},  // an escaped backslash does
      {"]]]][[[[", false},           // stray closers do not buy depth
      {"[[[", true},
      {std::string(100000, '['), false},
  };
  for (const Case& c : cases) EXPECT_EQ(json_nesting_within(c.text, 3), c.within) << c.text;
}

TEST(RequestChecks, SecretsCompareWhole) {
  EXPECT_TRUE(same_secret("00ff", "00ff"));
  EXPECT_FALSE(same_secret("00fe", "00ff"));
  EXPECT_FALSE(same_secret("00f", "00ff"));
  EXPECT_FALSE(same_secret("00ff0", "00ff"));
  // Two empty secrets are equal but still refused, so a missing secret cannot be matched by
  // sending nothing.
  EXPECT_FALSE(same_secret("", ""));
}

TEST(RequestChecks, BrotliOnlyWhenAccepted) {
  EXPECT_TRUE(accepts_brotli("gzip, deflate, br"));
  EXPECT_TRUE(accepts_brotli("br;q=0.5"));
  EXPECT_TRUE(accepts_brotli("BR"));
  EXPECT_FALSE(accepts_brotli("gzip, deflate"));
  // A weight of zero means "not acceptable" in HTTP, so br is refused here although it is named.
  EXPECT_FALSE(accepts_brotli("br;q=0"));
  EXPECT_FALSE(accepts_brotli("br;q=0.000, gzip"));
  EXPECT_FALSE(accepts_brotli("brotli"));
  EXPECT_FALSE(accepts_brotli(""));
}

}  // namespace
}  // namespace quillmoor
