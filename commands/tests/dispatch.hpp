#pragma once
// What the command-table tests share: an application handle that records
// the events commands send, and a dispatch whose answer can be waited for
// from the test thread whichever thread the command answers on.
#include <algorithm>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/command_table.hpp"

namespace quillmoor::testing {

class RecordingApp : public AppHandle {
 public:
  void emit(std::string_view name, const Json& payload) noexcept override {
    {
      std::lock_guard lock(mutex);
      events.emplace_back(std::string(name), payload);
    }
    changed.notify_all();
  }
  void request_exit(int) noexcept override {}

  // Blocks until an event called `name` has been sent.
  void wait_for(std::string_view name) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] {
      return std::any_of(events.begin(), events.end(), [&](const auto& e) { return e.first == name; });
    });
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, Json>> events;
};

inline std::future<CommandOutcome> dispatch_async(CommandDispatcher& dispatcher, std::string_view name,
                                                  const Json& args) {
  auto promise = std::make_shared<std::promise<CommandOutcome>>();
  auto future = promise->get_future();
  dispatcher.dispatch(name, args, [promise](CommandOutcome o) { promise->set_value(std::move(o)); });
  return future;
}

}  // namespace quillmoor::testing
