// Threads: see event_queue.hpp.
#include "app/serve/event_queue.hpp"

#include <utility>

#include "commands/json.hpp"

namespace quillmoor {

// The event name is escaped as a JSON string, while the payload is inserted as it is and must
// already be valid JSON.
std::string event_message(std::string_view event, std::string_view payload_json) {
  std::string message = "{\"event\":";
  message += json_text(Json(std::string(event)));
  message += ",\"payload\":";
  message += payload_json;
  message += "}";
  return message;
}

bool EventQueue::push(std::shared_ptr<const std::string> message) {
  // `bytes_` never passes `max_bytes_`, so the subtraction cannot wrap. With a bound of 100 and 70
  // held, a message of 30 fits and one of 31 is refused.
  if (messages_.size() >= max_messages_ || message->size() > max_bytes_ - bytes_) return false;
  bytes_ += message->size();
  messages_.push_back(std::move(message));
  return true;
}

void EventQueue::pop() {
  bytes_ -= messages_.front()->size();
  messages_.pop_front();
}

}  // namespace quillmoor
