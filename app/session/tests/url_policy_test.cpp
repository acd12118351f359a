/*
 * Runs is_openable_url over a table of accepted and refused URLs, using the forms a default
 * HostPermissions grants, so a change to those defaults can change the results here.
 */
#include "app/session/url_policy.hpp"

#include <gtest/gtest.h>

#include "app/session/app_config.hpp"

namespace quillmoor {
namespace {

TEST(UrlPolicy, OpensOnlyTheGrantedForms) {
  const auto forms = HostPermissions{}.url_forms;
  struct Case {
    const char* url;
    bool openable;
  };
  const Case cases[] = {
      {"https://example.org/x?y=1", true},
      {"http://example.org", true},
      {"HTTPS://EXAMPLE.ORG", true},
      {"mailto:someone@example.org", true},
      {"tel:+441234567", true},
      {"https://", false},  // nothing after the form's prefix
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"quillmoor://app/index.html", false},
      {"ftp://example.org", false},
      {"/usr/bin/xterm", false},
      {"https:example.org", false},
      {"https://example.org/a b", false},    // whitespace
      {"https://example.org/\n--x", false},  // control character
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_openable_url(c.url, forms), c.openable) << c.url;
}

}  // namespace
}  // namespace quillmoor
