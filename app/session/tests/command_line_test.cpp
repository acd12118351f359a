// The desktop program's command line: which arguments are its own options
// and which are left, unchanged, for `initial_path`.
#include "app/session/command_line.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace quillmoor {
namespace {

struct Case {
  std::vector<std::string_view> args;
  LaunchAction action;
  bool automation;
  std::vector<std::string> arguments;
};

TEST(CommandLine, SeparatesItsOwnOptionsFromTheFolder) {
  using enum LaunchAction;
  const Case cases[] = {
      {{}, open_window, false, {}},
      {{"/data"}, open_window, false, {"/data"}},
      {{"--help"}, show_help, false, {}},
      {{"-h"}, show_help, false, {}},
      {{"--version"}, show_version, false, {}},
      // A folder literally named like an option.
      {{"./--help"}, open_window, false, {"./--help"}},
      {{"--", "--help"}, open_window, false, {"--help"}},
      {{"--", "--"}, open_window, false, {"--"}},
      // An option after the folder still counts; the first one asked wins.
      {{"/data", "--version"}, show_version, false, {"/data"}},
      {{"--version", "--help"}, show_version, false, {}},
      {{"--automation", "/data"}, open_window, true, {"/data"}},
      // Anything else is left as it was; `initial_path` ignores what is not a folder.
      {{"--verbose", "/data"}, open_window, false, {"--verbose", "/data"}},
      {{"-"}, open_window, false, {"-"}},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (auto a : c.args) shown += std::string(a) + " ";
    const LaunchOptions options = parse_command_line(c.args);
    EXPECT_EQ(options.action, c.action) << shown;
    EXPECT_EQ(options.automation, c.automation) << shown;
    EXPECT_EQ(options.arguments, c.arguments) << shown;
  }
}

// The elevated copy's signal travels as an option of its own, never as the
// folder; only the options part of the line carries it.
TEST(CommandLine, TakesTheReadySignalOutOfTheArguments) {
  struct ReadyCase {
    std::vector<std::string_view> args;
    std::string ready_event;
    std::vector<std::string> arguments;
  };
  const ReadyCase cases[] = {
      {{"--ready-event=Local\\Quillmoor-ready-7-ab", "C:\\"}, "Local\\Quillmoor-ready-7-ab", {"C:\\"}},
      {{"C:\\", "--ready-event=Local\\Quillmoor-ready-7-ab"}, "Local\\Quillmoor-ready-7-ab", {"C:\\"}},
      {{"--", "--ready-event=x"}, "", {"--ready-event=x"}},
      {{"--ready-event"}, "", {"--ready-event"}},
      {{"--ready-event="}, "", {}},
      {{"--ready-event=a", "--ready-event=b"}, "a", {}},
  };
  for (const auto& c : cases) {
    const LaunchOptions options = parse_command_line(c.args);
    EXPECT_EQ(options.ready_event, c.ready_event) << c.args.front();
    EXPECT_EQ(options.arguments, c.arguments) << c.args.front();
    EXPECT_EQ(options.action, LaunchAction::open_window);
  }
  EXPECT_EQ(help_text().find("ready"), std::string::npos) << "a start-up detail, not for people";
}

TEST(CommandLine, HelpAndVersionNameTheProgram) {
  EXPECT_TRUE(std::regex_match(version_text(), std::regex("quillmoor [0-9]+\\.[0-9]+\\.[0-9]+\n")));
  const std::string help = help_text();
  EXPECT_EQ(help.rfind("Usage: quillmoor [FOLDER]\n", 0), 0u) << help;
  EXPECT_NE(help.find("--version"), std::string::npos);
  EXPECT_NE(help.find("./NAME"), std::string::npos);
}

}  // namespace
}  // namespace quillmoor
