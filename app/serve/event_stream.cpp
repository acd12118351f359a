// Threads: see event_stream.hpp.
#include "app/serve/event_stream.hpp"

#include <algorithm>

#include "commands/json.hpp"

namespace quillmoor {

// The event name is escaped as JSON text, but the payload goes in verbatim, so a line break inside
// it would split the data field. Name `saved` with payload `{"n":1}` gives `data:
// {"event":"saved","payload":{"n":1}}` and a blank line.
std::string event_frame(std::string_view event, std::string_view payload_json) {
  std::string frame = "data: {\"event\":";
  frame += json_text(Json(std::string(event)));
  frame += ",\"payload\":";
  frame += payload_json;
  frame += "}\n\n";
  return frame;
}

std::optional<std::string> EventStream::Subscriber::next(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, wait, [this] { return closed_ || !frames_.empty(); });
  // Closing wins over waiting frames: what is still queued then is dropped, not delivered.
  if (closed_) return std::nullopt;
  if (frames_.empty()) return std::string();
  std::string frame = std::move(frames_.front());
  frames_.pop_front();
  return frame;
}

std::shared_ptr<EventStream::Subscriber> EventStream::subscribe() {
  auto subscriber = std::make_shared<Subscriber>();
  std::lock_guard lock(mutex_);
  if (closed_) {
    // A page that subscribes after `close_all` gets a subscriber closed already, so its first
    // `next` returns nothing without waiting.
    close(*subscriber);
  } else {
    subscribers_.push_back(subscriber);
  }
  return subscriber;
}

void EventStream::unsubscribe(const std::shared_ptr<Subscriber>& subscriber) {
  std::lock_guard lock(mutex_);
  std::erase(subscribers_, subscriber);
}

void EventStream::publish(const std::string& frame) {
  std::lock_guard lock(mutex_);
  for (const auto& subscriber : subscribers_) {
    // Lock order is the stream's, then the subscriber's.
    std::lock_guard own(subscriber->mutex_);
    if (subscriber->closed_) continue;
    // With 4096 frames waiting, the new one is dropped and the subscriber closed; it stays listed
    // until `unsubscribe`.
    if (subscriber->frames_.size() >= MAX_WAITING_FRAMES) {
      subscriber->closed_ = true;
    } else {
      subscriber->frames_.push_back(frame);
    }
    subscriber->ready_.notify_one();
  }
}

void EventStream::close_all() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& subscriber : subscribers_) close(*subscriber);
  subscribers_.clear();
}

std::size_t EventStream::subscriber_count() const {
  std::lock_guard lock(mutex_);
  return subscribers_.size();
}

void EventStream::close(Subscriber& subscriber) {
  std::lock_guard lock(subscriber.mutex_);
  subscriber.closed_ = true;
  subscriber.ready_.notify_all();
}

}  // namespace quillmoor
