#pragma once
// Blocking worker threads for commands that must not hold up the event loop
// (moving items to the Trash can take seconds on a slow disk).
//
// Threads: `spawn` is called from the event-loop thread; every task runs on a
// thread of its own, so several deletions can be under way at once. The
// runtime joins all of them when it is destroyed. A task that throws ends
// "abnormally": its failure text is handed to its `on_failure` callback
// instead of escaping the thread.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillmoor {

class AsyncRuntime {
 public:
  // Starts a thread running its argument; throws like std::thread when the
  // system has none to give. Replaceable so tests can make it fail.
  using ThreadStarter = std::function<std::thread(std::function<void()>)>;

  AsyncRuntime();
  explicit AsyncRuntime(ThreadStarter start_thread);
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;
  ~AsyncRuntime();

  // Runs `task` on a thread of its own. False when no thread could be
  // started: then neither callback runs and nothing is left behind.
  [[nodiscard]] bool spawn(std::function<void()> task, std::function<void(std::string)> on_failure) noexcept;

 private:
  bool try_spawn(std::function<void()> task, std::function<void(std::string)> on_failure);

  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  ThreadStarter start_thread_;
  std::mutex mutex_;
  std::vector<Worker> workers_;
};

}  // namespace quillmoor
