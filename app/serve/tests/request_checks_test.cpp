#include "app/serve/request_checks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmoor {
namespace {

TEST(RequestChecks, HostHeaderMustNameThisServer) {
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
  EXPECT_FALSE(origin_is_own("https://127.0.0.1:8080", "127.0.0.1:8080"));
  EXPECT_FALSE(origin_is_own("http://evil.example", "127.0.0.1:8080"));
  EXPECT_FALSE(origin_is_own("http://", ""));
}

TEST(RequestChecks, CookieIsFoundByExactName) {
  EXPECT_EQ(cookie_value("a=1; quillmoor-80=abc; b=2", "quillmoor-80"), "abc");
  EXPECT_EQ(cookie_value("quillmoor-80=abc", "quillmoor-80"), "abc");
  EXPECT_EQ(cookie_value("xquillmoor-80=abc; quillmoor-8=d", "quillmoor-80"), std::nullopt);
  EXPECT_EQ(cookie_value("", "quillmoor-80"), std::nullopt);
}

TEST(RequestChecks, SecretsCompareWhole) {
  EXPECT_TRUE(same_secret("00ff", "00ff"));
  EXPECT_FALSE(same_secret("00fe", "00ff"));
  EXPECT_FALSE(same_secret("00f", "00ff"));
  EXPECT_FALSE(same_secret("00ff0", "00ff"));
  EXPECT_FALSE(same_secret("", ""));
}

TEST(RequestChecks, BrotliOnlyWhenAccepted) {
  EXPECT_TRUE(accepts_brotli("gzip, deflate, br"));
  EXPECT_TRUE(accepts_brotli("br;q=0.5"));
  EXPECT_TRUE(accepts_brotli("BR"));
  EXPECT_FALSE(accepts_brotli("gzip, deflate"));
  EXPECT_FALSE(accepts_brotli("br;q=0"));
  EXPECT_FALSE(accepts_brotli("br;q=0.000, gzip"));
  EXPECT_FALSE(accepts_brotli("brotli"));
  EXPECT_FALSE(accepts_brotli(""));
}

}  // namespace
}  // namespace quillmoor
