/*
 * Checks the text framing between the page and the session in both directions. Incoming text goes
 * through parse_page_post, which splits it at the first newline into a numeric id and a message,
 * or gives nothing when the id is not usable. Outgoing JSON goes through answer_script and
 * event_script, whose JavaScript is compared character for character.
 */
#include "app/session/page_channel.hpp"

#include <gtest/gtest.h>

namespace quillmoor {
namespace {

TEST(PageChannel, ParsesIdThenMessage) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> id;
    std::string_view message;
  };
  const Case cases[] = {
      {"7\n{\"kind\":\"invoke\"}", 7, "{\"kind\":\"invoke\"}"},
      {"123456789012345\n{}", 123456789012345ull, "{}"},
      {"1\n", 1, ""},
      {"1\n{\"a\":\"x\\ny\"}\nmore", 1, "{\"a\":\"x\\ny\"}\nmore"},  // only the first newline splits
      {"{\"kind\":\"invoke\"}", std::nullopt, ""},                   // no id
      {"\n{}", std::nullopt, ""},
      {"-1\n{}", std::nullopt, ""},
      {"1 \n{}", std::nullopt, ""},
      {"1234567890123456\n{}", std::nullopt, ""},  // too long an id
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto post = parse_page_post(c.text);
    // A mismatch ends the test here, because the lines below read both optionals and need them to
    // agree.
    ASSERT_EQ(post.has_value(), c.id.has_value()) << c.text;
    if (!post) continue;
    EXPECT_EQ(post->id, *c.id) << c.text;
    EXPECT_EQ(post->message, c.message) << c.text;
  }
}

TEST(PageChannel, ScriptsCallTheInjectedHostWithJson) {
  // The JSON is spliced in as a bare expression; the && makes the script do nothing when the page
  // has no host object.
  EXPECT_EQ(answer_script(5, R"({"ok":null})"),
            R"(window.__quillmoorHost&&window.__quillmoorHost.answer(5,{"ok":null});)");
  EXPECT_EQ(event_script("scan:done", R"({"path":"/x"})"),
            R"(window.__quillmoorHost&&window.__quillmoorHost.deliver("scan:done",{"path":"/x"});)");
  // An event name can never break out of its string.
  EXPECT_EQ(event_script("a\");alert(1);(\"", "{}"),
            R"(window.__quillmoorHost&&window.__quillmoorHost.deliver("a\");alert(1);(\"",{});)");
}

}  // namespace
}  // namespace quillmoor
