#include "app/session/host_events.hpp"

namespace quillmoor {

void HostEvents::close() {
  std::lock_guard lock(road_mutex_);
  post_ = nullptr;
}

void HostEvents::post(std::function<void()> task) {
  std::lock_guard lock(road_mutex_);
  if (post_) post_(std::move(task));
}

void HostEvents::answer(std::uint64_t id, const std::string& answer_json) {
  if (page_ != nullptr) page_->post_answer(id, answer_json);
}

void HostEvents::deliver(std::string_view event, const std::string& payload_json) {
  if (page_ != nullptr) page_->post_event(event, payload_json);
}

void HostEvents::run_on_main(std::function<void()> task) { post(std::move(task)); }

void HostEvents::emit(std::string_view event, const Json& payload) noexcept {
  try {
    // Serialised here, on the sending thread: the payload is the caller's
    // and the event loop should only pass text along.
    std::string text = json_text(payload);
    post([self = shared_from_this(), name = std::string(event), text = std::move(text)] { self->deliver(name, text); });
  } catch (...) {
    // A lost event is the scan engine's accepted failure mode.
  }
}

void HostEvents::request_exit(int code) noexcept {
  try {
    // Posted, not run in place: the command asking for the exit is answered
    // first, as its caller expects.
    post([self = shared_from_this(), code] {
      if (self->page_ != nullptr) self->page_->exit_with(code);
    });
  } catch (...) {}
}

}  // namespace quillmoor
