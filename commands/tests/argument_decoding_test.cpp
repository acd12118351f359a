/*
 * Table tests for the decoders that turn a command's JSON arguments into typed values. A decoder
 * gets the arguments, a key and the command's name, and returns a variant holding either the value
 * or a CommandError. The tests check which alternative came back before they read it, and for
 * required keys also that the refusal names key and command.
 */
#include "commands/argument_decoding.hpp"

#include <gtest/gtest.h>

namespace quillmoor {
namespace {

TEST(DecodeU32, AcceptsOnlyWholeNumbersThatFitIn32Bits) {
  struct Case {
    const char* args;
    std::optional<std::uint32_t> want;  // nullopt: refused
  };
  for (const Case& c : {
           // 4294967295 is 2^32 - 1, the largest value that fits; one more must be refused, not
           // wrapped to 0. 6.0 is refused although its value is whole. Arguments that are no
           // object are refused too, while unknown keys beside a good one do no harm.
           Case{R"({"depth":0})", 0u},
           Case{R"({"depth":6})", 6u},
           Case{R"({"depth":4294967295})", 4294967295u},
           Case{R"({"depth":4294967296})", std::nullopt},
           Case{R"({"depth":-1})", std::nullopt},
           Case{R"({"depth":2.5})", std::nullopt},
           Case{R"({"depth":6.0})", std::nullopt},
           Case{R"({"depth":"6"})", std::nullopt},
           Case{R"({"depth":null})", std::nullopt},
           Case{R"({"depth":true})", std::nullopt},
           Case{R"({"depth":[6]})", std::nullopt},
           Case{R"({})", std::nullopt},
           Case{R"([6])", std::nullopt},
           Case{R"({"depth":6,"path":"x","other":1})", 6u},
       }) {
    auto got = decode_u32(Json::parse(c.args), "depth", "get_view");
    if (c.want) {
      ASSERT_TRUE(std::holds_alternative<std::uint32_t>(got)) << c.args;
      EXPECT_EQ(std::get<std::uint32_t>(got), *c.want) << c.args;
    } else {
      ASSERT_TRUE(std::holds_alternative<CommandError>(got)) << c.args;
      const auto& text = std::get<CommandError>(got).text;
      EXPECT_NE(text.find("depth"), std::string::npos) << text;
      EXPECT_NE(text.find("get_view"), std::string::npos) << text;
    }
  }
}

TEST(DecodeOptionalU32, AbsentIsNothingAndPresentMustBeAWholeNumber) {
  struct Case {
    const char* args;
    // Tells a refusal from an absent key, since `want` is nullopt for both.
    bool ok;
    std::optional<std::uint32_t> want;
  };
  for (const Case& c : {
           // A missing key and an explicit null both give an empty optional, where decode_u32
           // refuses both.
           Case{R"({})", true, std::nullopt},
           Case{R"({"limit":null})", true, std::nullopt},
           Case{R"({"limit":100})", true, 100u},
           Case{R"({"limit":-1})", false, std::nullopt},
           Case{R"({"limit":"100"})", false, std::nullopt},
       }) {
    auto got = decode_optional_u32(Json::parse(c.args), "limit", "get_view");
    ASSERT_EQ(std::holds_alternative<std::optional<std::uint32_t>>(got), c.ok) << c.args;
    if (c.ok) {
      EXPECT_EQ(std::get<std::optional<std::uint32_t>>(got), c.want) << c.args;
    }
  }
}

TEST(DecodeString, TakesThePathVerbatim) {
  // The last literal holds a backslash followed by "u0000", not a NUL byte, so the C string is not
  // cut short there.
  for (const char* path : {"", " C:\\Users\\ ", "/home/user/", "./x/../y", "\xd0\xa4\xd0\xbe\xd1\x82\xd0\xbe",
                           "a\"quote'and\\back", "nul\\u0000inside"}) {
    Json args = {{"path", path}};
    auto got = decode_string(args, "path", "recycle");
    ASSERT_TRUE(std::holds_alternative<std::string>(got));
    EXPECT_EQ(std::get<std::string>(got), path);
  }
}

TEST(DecodeString, RefusesMissingOrMistypedKeysNamingKeyAndCommand) {
  // Keys are case-sensitive: "Path" does not stand in for "path".
  for (const char* args :
       {R"({})", R"({"path":1})", R"({"path":null})", R"({"path":["a"]})", R"({"Path":"a"})", R"("a")", R"(null)"}) {
    auto got = decode_string(Json::parse(args), "path", "reveal");
    ASSERT_TRUE(std::holds_alternative<CommandError>(got)) << args;
    const auto& text = std::get<CommandError>(got).text;
    EXPECT_NE(text.find("`path`"), std::string::npos) << text;
    EXPECT_NE(text.find("`reveal`"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace quillmoor
