#include "commands/async_runtime.hpp"

#include <exception>

namespace quillmoor {

AsyncRuntime::AsyncRuntime() : AsyncRuntime([](std::function<void()> body) { return std::thread(std::move(body)); }) {}

AsyncRuntime::AsyncRuntime(ThreadStarter start_thread) : start_thread_(std::move(start_thread)) {}

AsyncRuntime::~AsyncRuntime() {
  std::vector<Worker> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& w : workers) w.thread.join();
}

bool AsyncRuntime::spawn(std::function<void()> task, std::function<void(std::string)> on_failure) noexcept {
  // Out of threads or memory: the caller answers with an error instead of
  // letting the exception reach the host's event loop.
  try {
    return try_spawn(std::move(task), std::move(on_failure));
  } catch (...) {
    return false;
  }
}

bool AsyncRuntime::try_spawn(std::function<void()> task, std::function<void(std::string)> on_failure) {
  std::lock_guard lock(mutex_);
  // Join the workers that have finished, so threads do not pile up over a
  // long session of deletions.
  std::erase_if(workers_, [](Worker& w) {
    if (!w.done->load(std::memory_order_acquire)) return false;
    w.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  workers_.reserve(workers_.size() + 1);  // so the push below cannot throw with a thread running
  std::thread thread = start_thread_([task = std::move(task), on_failure = std::move(on_failure), done] {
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
  return true;
}

}  // namespace quillmoor
