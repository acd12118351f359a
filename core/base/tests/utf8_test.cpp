#include "core/base/utf8.hpp"

#include <gtest/gtest.h>

namespace quillmoor {
namespace {

TEST(Utf8, SanitizeReplacesEachBadSequenceOnce) {
  struct Case {
    std::string in, out;
  };
  const std::string r = "\xEF\xBF\xBD";
  for (const Case& c : {
           Case{"plain", "plain"},
           Case{"caf\xc3\xa9", "caf\xc3\xa9"},
           Case{"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},  // 4-byte emoji kept
           Case{"a\xff"
                "b",
                "a" + r + "b"},
           Case{"\xc3", r},                          // truncated 2-byte
           Case{"\xe2\x82", r},                      // truncated 3-byte, one replacement
           Case{"\xc0\xaf", r + r},                  // overlong '/': never a separator
           Case{"\xed\xa0\x80", r + r + r},          // encoded surrogate
           Case{"\xf4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
           Case{std::string("nul\0in", 6), std::string("nul\0in", 6)},
       }) {
    EXPECT_EQ(sanitize_utf8(c.in), c.out);
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
  }
}

TEST(Utf8, Utf16ConversionRoundTripsAndReplacesLoneSurrogates) {
  EXPECT_EQ(utf16_to_utf8(u"D:\\Data\\\u0424\u043e\u0442\u043e"), "D:\\Data\\\xd0\xa4\xd0\xbe\xd1\x82\xd0\xbe");
  EXPECT_EQ(utf16_to_utf8(u"\U0001F600"), "\xf0\x9f\x98\x80");
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
  EXPECT_EQ(utf16_to_utf8(lone),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  EXPECT_EQ(utf8_to_utf16("x\xf0\x9f\x98\x80\xc3\xa9"), u"x\U0001F600\u00e9");
  // The WTF-8 form keeps the lone surrogate itself, which no valid name has.
  const std::string wtf8 = utf16_to_wtf8(lone);
  EXPECT_EQ(wtf8,
            "a\xed\xa0\x80"
            "b\xed\xb0\x80");
  EXPECT_FALSE(is_valid_utf8(wtf8));
  // ...and gives back the very units it was made of.
  EXPECT_EQ(wtf8_to_utf16(wtf8), std::u16string(lone));
  EXPECT_EQ(wtf8_to_utf16("x\xff\xed\xb0\x80"), u"x\uFFFD" + std::u16string(1, char16_t(0xDC00)));
}

}  // namespace
}  // namespace quillmoor
