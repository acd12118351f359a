// Threads: see task_loop.hpp.
#include "app/serve/task_loop.hpp"

#include <utility>

namespace quillmoor {

void TaskLoop::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  // `quit` sets the code under this same mutex, so no task can enter the queue after it.
  if (exit_code_) return;
  tasks_.push_back(std::move(task));
  wake_.notify_one();
}

void TaskLoop::quit(int code) {
  std::lock_guard lock(mutex_);
  if (!exit_code_) exit_code_ = code;
  wake_.notify_one();
}

int TaskLoop::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return exit_code_.has_value() || !tasks_.empty(); });
      // Looked at before the queue, so a quit wins over tasks still waiting.
      if (exit_code_) {
        tasks_.clear();
        return *exit_code_;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs with the mutex released, so a task may itself call `post` or `quit`.
    task();
  }
}

}  // namespace quillmoor
