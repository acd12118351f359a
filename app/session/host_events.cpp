#include "app/session/host_events.hpp"

namespace quillmoor {

void HostEvents::run_on_main(std::function<void()> task) {
  post_([self = shared_from_this(), task = std::move(task)] {
    if (self->target_ != nullptr) task();
  });
}

void HostEvents::emit(std::string_view event, const Json& payload) noexcept {
  try {
    // Serialised here, on the sending thread: the payload is the caller's
    // and the event loop should only pass text along.
    std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    post_([self = shared_from_this(), name = std::string(event), text = std::move(text)] {
      if (self->target_ != nullptr) self->target_->deliver_event(name, text);
    });
  } catch (...) {
    // A lost event is the scan engine's accepted failure mode.
  }
}

void HostEvents::request_exit(int code) noexcept {
  try {
    // Posted, not run in place: the command asking for the exit is answered
    // first, as its caller expects.
    post_([self = shared_from_this(), code] {
      if (self->target_ != nullptr) self->target_->exit_with(code);
    });
  } catch (...) {}
}

}  // namespace quillmoor
