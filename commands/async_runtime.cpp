#include "commands/async_runtime.hpp"

#include <exception>

namespace quillmoor {

AsyncRuntime::~AsyncRuntime() {
  std::vector<Worker> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& w : workers) w.thread.join();
}

void AsyncRuntime::spawn(std::function<void()> task, std::function<void(std::string)> on_failure) {
  std::lock_guard lock(mutex_);
  // Join the workers that have finished, so threads do not pile up over a
  // long session of deletions.
  std::erase_if(workers_, [](Worker& w) {
    if (!w.done->load(std::memory_order_acquire)) return false;
    w.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([task = std::move(task), on_failure = std::move(on_failure), done] {
    try {
      task();
    } catch (const std::exception& e) {
      on_failure(std::string("task failed: ") + e.what());
    } catch (...) {
      on_failure("task failed: unknown error");
    }
    done->store(true, std::memory_order_release);
  });
  workers_.push_back(Worker{std::move(thread), std::move(done)});
}

}  // namespace quillmoor
