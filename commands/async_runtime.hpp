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
  AsyncRuntime() = default;
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;
  ~AsyncRuntime();

  void spawn(std::function<void()> task, std::function<void(std::string)> on_failure);

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex_;
  std::vector<Worker> workers_;
};

}  // namespace quillmoor
