// Relaunching as administrator against a scripted elevation shell: this copy
// may end only once the elevated one has said its window is up.
#include "core/desktop/relaunch.hpp"

#include <gtest/gtest.h>

#include "core/desktop/owner_window.hpp"

namespace quillmoor {
namespace {

// Runs relaunch_as_admin against a fake elevation shell and compares both the returned failure and
// the steps taken. A Script decides what each step answers. The executable path and the signal's
// name both go into the start line, so they must be known before the start, and the wait on the
// child comes last. Shell and child write to one shared log, so a step that should not have
// happened shows up as an extra entry. Signal names are checked separately, without the fake.
class NamedSignal : public ReadySignal {
 public:
  explicit NamedSignal(std::string name) : name_(std::move(name)) {}
  const std::string& name() const override { return name_; }

 private:
  std::string name_;
};

// The defaults describe a run in which everything works, so a case sets just the one field that
// goes wrong.
struct Script {
  std::variant<std::string, CommandError> exe = std::string("C:\\Program Files\\Quillmoor\\quillmoor.exe");
  std::optional<CommandError> signal_failure;
  std::optional<CommandError> start_failure;
  ChildWait waited{ChildWait::Outcome::ready, 0};
};

class ScriptedChild : public ElevatedChild {
 public:
  ScriptedChild(const Script& script, std::vector<std::string>& log) : script_(script), log_(log) {}
  // Returns the scripted outcome at once. The limit is logged in milliseconds, so a 90 second wait
  // is checked as "90000" without spending that time.
  ChildWait wait(ReadySignal& ready, std::chrono::milliseconds limit) override {
    log_.push_back("wait " + ready.name() + " " + std::to_string(limit.count()));
    return script_.waited;
  }

 private:
  // Both references point into the FakeElevation that made this child, so the shell must outlive
  // it.
  const Script& script_;
  std::vector<std::string>& log_;
};

class FakeElevation : public ElevationShell {
 public:
  Script script;
  std::vector<std::string> log;
  void* owner_seen = nullptr;

  std::variant<std::string, CommandError> executable_path() override { return script.exe; }
  std::variant<std::unique_ptr<ReadySignal>, CommandError> create_ready_signal() override {
    if (script.signal_failure) return *script.signal_failure;
    return std::make_unique<NamedSignal>("Local\\Quillmoor-ready-42-1f");
  }
  std::variant<std::unique_ptr<ElevatedChild>, CommandError> start_elevated(const std::string& executable,
                                                                            const std::vector<std::string>& arguments,
                                                                            void* owner) override {
    // Logged before the scripted failure is looked at, so a declined start still leaves its line.
    // The " | " keeps the argument boundaries visible.
    std::string line = "start " + executable;
    for (const auto& argument : arguments) line += " | " + argument;
    log.push_back(line);
    owner_seen = owner;
    if (script.start_failure) return *script.start_failure;
    return std::make_unique<ScriptedChild>(script, log);
  }
};

// Must match the line start_elevated builds: the ready-event option comes first, then the root as
// an argument of its own.
const std::string STARTED =
    "start C:\\Program Files\\Quillmoor\\quillmoor.exe | --ready-event=Local\\Quillmoor-ready-42-1f | D:\\-x";

TEST(RelaunchAsAdmin, SucceedsOnlyOnceTheElevatedCopyIsReady) {
  struct Case {
    const char* what;
    Script script;
    std::optional<std::string> failure;
    std::vector<std::string> log;
  };
  Script exited;
  exited.waited = {ChildWait::Outcome::exited, 101};
  Script silent;
  silent.waited = {ChildWait::Outcome::timed_out, 0};
  Script declined;
  declined.start_failure = CommandError{"ELEVATE_DECLINED"};
  Script no_exe;
  no_exe.exe = CommandError{"No such file or directory"};
  Script no_signal;
  no_signal.signal_failure = CommandError{"ELEVATE_FAILED:Access is denied."};
  // An exit status is appended to the failure text (101 gives "ELEVATE_FAILED:101"), while a
  // timeout leaves that place empty. Failing to get the path or the signal must leave the log
  // empty: nothing was started.
  const std::vector<Case> cases = {
      {"ready", Script{}, std::nullopt, {STARTED, "wait Local\\Quillmoor-ready-42-1f 90000"}},
      {"ended before ready",
       exited,
       "ELEVATE_FAILED:101",
       {STARTED, "wait Local\\Quillmoor-ready-42-1f 90000"}},
      {"never ready",
       silent,
       "ELEVATE_FAILED:",
       {STARTED, "wait Local\\Quillmoor-ready-42-1f 90000"}},
      {"declined", declined, "ELEVATE_DECLINED", {STARTED}},
      {"no executable", no_exe, "No such file or directory", {}},
      {"no signal", no_signal, "ELEVATE_FAILED:Access is denied.", {}},
  };
  for (const auto& c : cases) {
    FakeElevation shell;
    shell.script = c.script;
    auto failure = relaunch_as_admin(NativePath("D:\\-x"), shell);
    EXPECT_EQ(failure ? std::optional<std::string>(failure->text) : std::nullopt, c.failure) << c.what;
    EXPECT_EQ(shell.log, c.log) << c.what;
  }
}

TEST(RelaunchAsAdmin, ThePromptSitsOnTheMainWindow) {
  int window = 0;
  set_owner_window(&window);
  FakeElevation shell;
  EXPECT_FALSE(relaunch_as_admin(NativePath("/srv"), shell));
  // The owner window is shared state, so it is cleared before the local variable it points to goes
  // away.
  set_owner_window(nullptr);
  EXPECT_EQ(shell.owner_seen, &window);
}

TEST(RelaunchAsAdmin, OnlyOurOwnSignalNamesAreRaised) {
  struct Case {
    const char* name;
    bool ours;
  };
  // The accepted form is the Local prefix, a decimal number, a dash and lowercase hex digits. Both
  // parts must be present and are bounded in length: 11 decimal digits or 33 hex digits are
  // refused.
  const std::vector<Case> cases = {
      {"Local\\Quillmoor-ready-4242-0123456789abcdef", true},
      {"Local\\Quillmoor-ready-1-0", true},
      {"Global\\Quillmoor-ready-4242-ab", false},
      {"Local\\Quillmoor-ready-4242-", false},
      {"Local\\Quillmoor-ready--ab", false},
      {"Local\\Quillmoor-ready-4242-AB", false},
      {"Local\\Quillmoor-ready-4242-ab\\..\\x", false},
      {"Local\\Quillmoor-ready-4242-ab-cd", false},
      {"Local\\Quillmoor-ready-12345678901-ab", false},
      {"Local\\Quillmoor-ready-1-0123456789abcdef0123456789abcdef0", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_ready_signal_name(c.name), c.ours) << c.name;
  // The explicit length of 27 keeps the NUL and the "b" in the view. Without it the view would end
  // at "-1-a", which has the accepted form.
  EXPECT_FALSE(is_ready_signal_name(std::string_view("Local\\Quillmoor-ready-1-a\0b", 27)));
}

}  // namespace
}  // namespace quillmoor
