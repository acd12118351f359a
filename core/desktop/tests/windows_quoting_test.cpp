#include "core/desktop/windows_quoting.hpp"

#include <gtest/gtest.h>

namespace quillmoor {
namespace {

// The standard reading of a command line's arguments (after the program
// name), as CommandLineToArgvW and the C runtime do it: 2n backslashes and a
// quote give n backslashes and toggle quoting; 2n+1 give n and a literal
// quote; other backslashes are literal; blanks outside quotes separate.
std::vector<std::string> parse_arguments(std::string_view line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) return out;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      if (line[i] == '\\') {
        std::size_t n = 0;
        while (i < line.size() && line[i] == '\\') ++n, ++i;
        if (i < line.size() && line[i] == '"') {
          arg.append(n / 2, '\\');
          if (n % 2 == 1) arg += line[i++];
        } else {
          arg.append(n, '\\');
        }
      } else if (line[i] == '"') {
        quoted = !quoted;
        ++i;
      } else {
        arg += line[i++];
      }
    }
    out.push_back(std::move(arg));
  }
}

TEST(WindowsQuoting, GivesTheDocumentedTexts) {
  EXPECT_EQ(quote_windows_argument("D:\\Data\\Photos"), "\"D:\\Data\\Photos\"");
  EXPECT_EQ(quote_windows_argument("C:\\"), "\"C:\\\\\"");
  EXPECT_EQ(quote_windows_argument("a\"b"), "\"a\\\"b\"");
  EXPECT_EQ(quote_windows_argument(""), "\"\"");
}

TEST(WindowsQuoting, EveryArgumentRoundTripsAsOneArgument) {
  const std::vector<std::string> cases = {
      "C:\\",
      "D:\\Data\\Photos",
      "D:\\Data\\",
      "\\\\server\\share\\",
      "C:\\My Files\\x y",
      "a\"b",
      "a\\\"b",
      "ends with quote\"",
      "\\\"\\\\\"",
      "tab\there",
      "",
      "  ",
      "C:\\\\\\",
      "100% \"real\" \\\\",
  };
  for (const auto& arg : cases) {
    std::string line = quote_windows_argument(arg);
    EXPECT_EQ(parse_arguments(line), std::vector<std::string>{arg}) << line;
    // And as the first of several parameters.
    EXPECT_EQ(parse_arguments(line + " second"), (std::vector<std::string>{arg, "second"})) << line;
  }
}

}  // namespace
}  // namespace quillmoor
