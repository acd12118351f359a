// What the window does about each failed WebView2 process, step by step
// against a clock the test moves.
#include "app/windows/process_failure_policy_win.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace quillmoor {

// For the failure messages (found by argument-dependent lookup).
void PrintTo(ProcessFailureAction::Kind kind, std::ostream* out);
// The names are looked up by the enum's value, so they must stay in the order of Kind: ask_hang is
// 3 and finds the fourth name. A new Kind needs its name here too, or the lookup would go past the
// end.
void PrintTo(ProcessFailureAction::Kind kind, std::ostream* out) {
  constexpr const char* NAMES[] = {"none", "reload", "recreate_view", "ask_hang", "fatal"};
  *out << NAMES[static_cast<int>(kind)];
}

namespace {

using Kind = ProcessFailureAction::Kind;

// Wider than WebView2's own failure kinds, because a sign of life and a reload also change what
// the policy answers next.
enum class Event {
  unresponsive,
  render_exited,
  browser_exited,
  frame_exited,
  gpu_exited,
  utility_exited,
  unnamed,
  alive,
  reloaded
};

// Seconds count from the start of the scenario, and the steps must be in rising order, as nothing
// sorts them.
struct Step {
  int at_seconds;
  Event event;
  Kind expected;  // for `alive` and `reloaded`, which answer nothing: Kind::none
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

// Reports of an unresponsive renderer every `every` seconds in [from, to],
// all answered with `expected` except the one at `asked_at` (ask_hang).
std::vector<Step> reports(int from, int to, int every, int asked_at = -1) {
  std::vector<Step> steps;
  // Both ends are included: reports(0, 2, 1) gives steps at 0, 1 and 2.
  for (int t = from; t <= to; t += every) {
    // `asked_at` has to fall on one of the reports, as 120 does in reports(60, 125, 5, 120);
    // otherwise no question is expected at all. The default of -1 matches none, since the times
    // used start at 0 or later.
    steps.push_back({t, Event::unresponsive, t == asked_at ? Kind::ask_hang : Kind::none});
  }
  return steps;
}

std::vector<Step> join(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Turns a step into the policy call it stands for. The two events that answer nothing return a
// default action, whose kind is `none`, so every step can be compared in the same way.
ProcessFailureAction apply(ProcessFailurePolicy& policy, const Step& step) {
  // The clock starts an hour past its zero point, because the policy's last hang report begins as
  // time_point{}: a first report at second 0 must not look close to a report that never came.
  const auto now = FailureClock::time_point{} + std::chrono::hours(1) + std::chrono::seconds(step.at_seconds);
  switch (step.event) {
    case Event::unresponsive:
      return policy.on_failure(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, now);
    case Event::render_exited:
      return policy.on_failure(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, now);
    case Event::browser_exited:
      return policy.on_failure(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, now);
    case Event::frame_exited:
      return policy.on_failure(COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED, now);
    case Event::gpu_exited:
      return policy.on_failure(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED, now);
    case Event::utility_exited:
      return policy.on_failure(COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED, now);
    case Event::unnamed:  // a kind a newer runtime may add
      return policy.on_failure(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(99), now);
    case Event::alive:
      policy.on_sign_of_life(now);
      return {};
    case Event::reloaded:
      policy.on_reloaded();
      return {};
  }
  return {};
}

TEST(ProcessFailurePolicy, EachFailureInTurn) {
  // The edges, worked through: reports at 45 and 60 are exactly 15 s apart, which already ends the
  // hang, so the question comes at 120 and not at 60. Renderer exits at 11 and 22 each come 11 s
  // after the last reload, but 31 is only 9 s after the one at 22 and is fatal. With the view made
  // again at 2, an exit at 5 is reloaded although the reload at 0 was 5 s before.
  const Scenario scenarios[] = {
      {"a busy page reported a few times is left alone", reports(0, 2, 1)},
      {"a minute of reports asks once, and never again for that hang", reports(0, 300, 5, 60)},
      {"a gap of 15 s ends the hang; the minute counts from the next report",
       join({reports(0, 45, 5), reports(60, 125, 5, 120)})},
      {"a message from the page ends the hang",
       join({reports(0, 50, 10), {{55, Event::alive, Kind::none}}, reports(60, 130, 10, 120)})},
      {"reloading at the user's choice ends the hang; a new one is asked about again",
       join({reports(0, 60, 5, 60), {{62, Event::reloaded, Kind::none}}, reports(65, 130, 5, 125)})},
      {"a renderer that ended is gone, so its hang is over",
       join({reports(0, 55, 5), {{57, Event::render_exited, Kind::reload}}, reports(60, 125, 5, 120)})},
      {"the renderer ending is reloaded; again within 10 s of that reload ends the program",
       {{0, Event::render_exited, Kind::reload}, {9, Event::render_exited, Kind::fatal}}},
      {"the renderer ending 11 s after each reload is reloaded each time, until one comes sooner",
       {{0, Event::render_exited, Kind::reload},
        {11, Event::render_exited, Kind::reload},
        {22, Event::render_exited, Kind::reload},
        {31, Event::render_exited, Kind::fatal}}},
      {"the browser ending makes the view again once in a run; the second time ends the program",
       {{0, Event::browser_exited, Kind::recreate_view}, {3600, Event::browser_exited, Kind::fatal}}},
      {"the new view's renderer starts with a clean slate",
       {{0, Event::render_exited, Kind::reload},
        {2, Event::browser_exited, Kind::recreate_view},
        {5, Event::render_exited, Kind::reload}}},
      {"other processes are the runtime's to restart",
       {{0, Event::frame_exited, Kind::none},
        {1, Event::gpu_exited, Kind::none},
        {2, Event::utility_exited, Kind::none},
        {3, Event::gpu_exited, Kind::none},
        {4, Event::unnamed, Kind::none}}},
  };
  for (const auto& scenario : scenarios) {
    // The policy remembers across steps, including that the view was already made again, so each
    // scenario starts with its own.
    ProcessFailurePolicy policy;
    for (const auto& step : scenario.steps) {
      const ProcessFailureAction action = apply(policy, step);
      // A mismatch does not stop the run: the remaining steps are still applied, and the
      // scenario's name and second tell which one failed.
      EXPECT_EQ(action.kind, step.expected) << scenario.name << ", at " << step.at_seconds << " s";
      // The program ends on this action, so it must bring a reason to show the user.
      if (action.kind == Kind::fatal) {
        EXPECT_FALSE(action.text.empty()) << scenario.name;
      }
    }
  }
}

}  // namespace
}  // namespace quillmoor
