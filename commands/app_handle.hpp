#pragma once
// What the commands need of the host that runs them: a way to send
// application-wide events to the page and a way to end the process. Hosts
// (the GTK window, the page session's test fakes) implement it.
#include <string_view>

#include "commands/json.hpp"

namespace quillmoor {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends a named event with a JSON payload to the page. Callable from any
  // thread; the host marshals it to wherever the page lives. A failure to
  // deliver is swallowed: scans never fail because nobody listens.
  virtual void emit(std::string_view event, const Json& payload) noexcept = 0;

  // Asks the host to end the process with `code` once the current command
  // has been answered.
  virtual void request_exit(int code) noexcept = 0;
};

}  // namespace quillmoor
