#include "core/base/native_text.hpp"

#include <gtest/gtest.h>

#include <set>

#include "core/base/utf8.hpp"

namespace quillmoor {
namespace {

// U+10FF00 + byte, spelled in UTF-8.
std::string esc(unsigned char byte) {
  std::string out;
  append_utf8(out, ESCAPE_BASE + byte);
  return out;
}

const std::string FFFD = "\xEF\xBF\xBD";

TEST(NativeText, WireFormKeepsTextAndEscapesEverythingElse) {
  struct Case {
    std::string native, wire;
  };
  for (const Case& c : {
           Case{"plain.txt", "plain.txt"}, Case{"caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
           Case{"/home/a/b", "/home/a/b"}, Case{FFFD, FFFD},  // a real U+FFFD stays itself
           Case{"a\xff"
                "b",
                "a" + esc(0xff) + "b"},                                              // one invalid byte
           Case{"\xc3", esc(0xc3)},                                                  // truncated sequence
           Case{"\xed\xa0\x80", esc(0xed) + esc(0xa0) + esc(0x80)},                  // a lone surrogate (WTF-8)
           Case{"\xf4\x8f\xbe\x80", esc(0xf4) + esc(0x8f) + esc(0xbe) + esc(0x80)},  // U+10FF80 itself
           Case{"\xf4\x8f\xbd\xbf", "\xf4\x8f\xbd\xbf"},                             // U+10FF7F is outside the escapes
       }) {
    const std::string wire = to_wire(c.native);
    EXPECT_EQ(wire, c.wire) << c.native;
    EXPECT_TRUE(is_valid_utf8(wire));
    auto back = from_wire(wire, NativeForm::bytes);
    ASSERT_TRUE(back.has_value()) << c.native;
    EXPECT_EQ(back->bytes(), c.native);
  }
}

TEST(NativeText, NamesThatLookAlikeKeepApartOnTheWire) {
  // Each of these displays as "x\uFFFD" or close to it; each must stay its
  // own item.
  const std::vector<std::string> names = {"x\xff", "x\xfe", "x" + FFFD, "x\xef\xbf", "x\xf4\x8f\xbf\xbf"};
  std::set<std::string> wires;
  for (const auto& n : names) wires.insert(to_wire(n));
  EXPECT_EQ(wires.size(), names.size());
  EXPECT_EQ(to_display("x\xff"), "x" + FFFD);
  EXPECT_EQ(to_display("x" + FFFD), "x" + FFFD);
}

TEST(NativeText, OnlyTheCanonicalSpellingIsAccepted) {
  struct Case {
    std::string wire;
    NativeForm form;
  };
  for (const Case& c : {
           Case{esc(0xc3) + esc(0xa9), NativeForm::bytes},   // escapes spelling valid "é"
           Case{std::string("a\0b", 3), NativeForm::bytes},  // NUL
           Case{"a\xff", NativeForm::bytes},                 // not UTF-8 at all
           Case{esc(0xff), NativeForm::wtf8},                // no UTF-16 name has this byte
           Case{esc(0xed) + esc(0xa0) + esc(0x80) + esc(0xed) + esc(0xb0) + esc(0x80),
                NativeForm::wtf8},  // a pair spelled as two halves
       }) {
    EXPECT_FALSE(from_wire(c.wire, c.form).has_value()) << c.wire;
  }
  // The lone surrogate itself is a valid Windows name.
  EXPECT_TRUE(from_wire(esc(0xed) + esc(0xa0) + esc(0x80), NativeForm::wtf8).has_value());
  EXPECT_TRUE(from_wire("", NativeForm::bytes).has_value());
}

}  // namespace
}  // namespace quillmoor
