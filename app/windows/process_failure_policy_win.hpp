#pragma once
// What the window does when one of WebView2's processes fails, decided
// apart from the view so the rules can be checked against a fake clock.
//
// - The page's renderer ended: load the page again. Ending again within
//   10 s of that reload would only loop, so the program ends, with a
//   message.
// - The renderer stopped answering: a busy page (a long script, a huge
//   folder drawn at once) is not a broken one, so nothing is done while
//   it may still recover. Only when the reports have kept coming (no gap
//   of 15 s or more) for a minute with no message from the page between
//   them is the user asked, once for that hang, whether to keep waiting or
//   reload.
// - The browser process ended: every object of the view is dead. The view
//   is made again once in a run; a second time the program ends, with a
//   message.
// - Any other process (a frame's renderer, the GPU, a utility): the
//   runtime starts another by itself; nothing is done.
//
// Ownership: plain values, no handles. Threads: the event-loop thread only
// (the host feeds it from posted tasks).
#include <WebView2.h>

#include <chrono>
#include <optional>
#include <string>

namespace quillmoor {

using FailureClock = std::chrono::steady_clock;

struct ProcessFailureAction {
  enum class Kind { none, reload, recreate_view, ask_hang, fatal };
  Kind kind = Kind::none;
  // For `fatal`: why the program ends, for the user.
  std::string text;
};

class ProcessFailurePolicy {
 public:
  static constexpr std::chrono::seconds RENDER_EXIT_WINDOW{10};
  static constexpr std::chrono::seconds HANG_REPORT_GAP{15};
  static constexpr std::chrono::seconds HANG_BEFORE_ASKING{60};

  ProcessFailureAction on_failure(COREWEBVIEW2_PROCESS_FAILED_KIND kind, FailureClock::time_point now);
  // The page showed it is alive (it posted a message): any hang is over.
  void on_sign_of_life(FailureClock::time_point now);
  // The page was loaded again by the user's choice: any hang is over.
  void on_reloaded();

 private:
  std::optional<FailureClock::time_point> last_render_reload_;
  std::optional<FailureClock::time_point> hang_since_;
  FailureClock::time_point last_hang_report_{};
  bool hang_asked_ = false;
  bool view_recreated_ = false;
};

// The failure as the log and the user's message name it: "the page's
// renderer ended (reason: crashed, exit code 3)".
std::string describe_process_failure(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON reason,
                                     int exit_code);

}  // namespace quillmoor
