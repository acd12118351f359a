// The scanner's writer picks between a console (UTF-16, escapes only when
// the console acts on them) and a redirected stream (the exact bytes).
#include "cli/console_writer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quillmoor {
namespace {

// Kept outside the stream because the writer owns the stream, while the test still has to read
// what arrived. Console output is stored call by call so a test can see where text was split;
// redirected bytes are simply run together.
struct Written {
  std::vector<std::u16string> unit_calls;
  std::string bytes;
};

class FakeStream final : public ConsoleStream {
 public:
  FakeStream(bool console, bool escapes, Written& written) : console_(console), escapes_(escapes), written_(written) {}
  bool is_console() override { return console_; }
  bool enable_escapes() override { return escapes_; }
  void write_units(std::u16string_view units) override { written_.unit_calls.emplace_back(units); }
  void write_bytes(std::string_view bytes) override { written_.bytes += bytes; }

 private:
  bool console_;
  bool escapes_;
  // A reference, so the record must outlive the writer holding this stream; both tests declare it
  // first.
  Written& written_;
};

// Comparing the joined text keeps the expectations independent of how many calls the writer makes.
std::u16string joined(const Written& written) {
  std::u16string all;
  for (const auto& call : written.unit_calls) all += call;
  return all;
}

// Each case leaves the channel it does not use empty, so a comparison also fails when text reaches
// the wrong one.
struct Case {
  const char* what;
  bool console;
  bool escapes;
  std::string text;
  std::u16string units;  // what a console gets
  std::string bytes;     // what a redirected stream gets
};

TEST(ConsoleWriter, ConsoleGetsCharactersRedirectedGetsBytes) {
  const std::vector<Case> cases = {
      {"accented name on a console", true, true, "\xC3\xA9t\xC3\xA9/\n", u"\u00E9t\u00E9/\n", ""},
      {"accented name redirected", false, true, "\xC3\xA9t\xC3\xA9/\n", u"", "\xC3\xA9t\xC3\xA9/\n"},
      {"outside the BMP on a console", true, true, "\xF0\x9F\x93\x81 x", u"\U0001F4C1 x", ""},
      {"progress clear, escapes on", true, true, "\r\x1b[K", u"\r\x1b[K", ""},
      {"progress clear, escapes refused", true, false, "\r\x1b[Kfiles 3\n", u"\rfiles 3\n", ""},
      {"sequence with parameters, refused", true, false, "a\x1b[2;31mb\x1b[0m", u"ab", ""},
      {"sequence cut short, refused", true, false, "a\x1b[12", u"a", ""},
      {"redirected keeps escapes and bad bytes", false, false, "\r\x1b[K\xFF", u"", "\r\x1b[K\xFF"},
      {"bad bytes on a console", true, true,
       "a\xFF"
       "b",
       u"a\uFFFDb", ""},
  };
  for (const auto& c : cases) {
    // A fresh record for each case, so nothing written by an earlier one is counted.
    Written written;
    ConsoleWriter writer(std::make_unique<FakeStream>(c.console, c.escapes, written));
    EXPECT_EQ(writer.is_console(), c.console) << c.what;
    writer.write(c.text);
    EXPECT_EQ(joined(written), c.units) << c.what;
    EXPECT_EQ(written.bytes, c.bytes) << c.what;
  }
}

TEST(ConsoleWriter, LongTextGoesInCallsThatKeepSurrogatePairsWhole) {
  Written written;
  ConsoleWriter writer(std::make_unique<FakeStream>(true, true, written));
  // One ASCII character first puts every pair across a call boundary.
  std::string text = "x";
  // Each round adds four UTF-8 bytes that become two UTF-16 units. With the leading "x" that makes
  // 1 + 2 * MAX_UNITS units, which cannot fit in fewer than three calls.
  for (std::size_t i = 0; i < ConsoleWriter::MAX_UNITS; ++i) text += "\xF0\x9F\x93\x81";
  writer.write(text);
  ASSERT_GT(written.unit_calls.size(), 1u);
  for (const auto& call : written.unit_calls) {
    EXPECT_LE(call.size(), ConsoleWriter::MAX_UNITS);
    // 0xD800 to 0xDBFF is the first half of a pair; a call ending there would leave its second
    // half to the next call.
    EXPECT_FALSE(call.back() >= 0xD800 && call.back() <= 0xDBFF) << "a call ends inside a pair";
  }
  // The total shows that no unit was dropped or repeated where the text was split.
  EXPECT_EQ(joined(written).size(), 1 + 2 * ConsoleWriter::MAX_UNITS);
}

}  // namespace
}  // namespace quillmoor
