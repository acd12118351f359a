#pragma once
// The browser host's event loop: a queue of tasks run one at a time on the
// thread that calls `run`, until `quit`.
//
// Threads: `post` and `quit` from any thread; `run` on the one loop thread.
// Tasks posted after `quit` (or still queued when `run` returns) are dropped
// unrun, so nothing reaches a host that is ending.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace quillmoor {

class TaskLoop {
 public:
  void post(std::function<void()> task);
  // Ends `run` with `code` once the task under way (if any) returns. The
  // first code wins.
  void quit(int code);
  // Runs tasks until `quit`; returns its code.
  int run();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::optional<int> exit_code_;
};

}  // namespace quillmoor
