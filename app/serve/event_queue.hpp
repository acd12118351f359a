#pragma once
// The events waiting to be written to one page's event socket. A page that
// stops reading is cut off rather than hoarded for: past a number of
// messages or of bytes, whichever comes first, the queue refuses more and
// its socket is closed (the page reconnects and reads the state afresh).
//
// Threads: one queue belongs to one event socket and is used on the io
// thread only. The messages are shared, immutable, by every queue they are
// published to.
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace quillmoor {

// One event as the page reads it: {"event":NAME,"payload":PAYLOAD}, where
// `payload_json` is a JSON text (as HostEvents makes it).
std::string event_message(std::string_view event, std::string_view payload_json);

class EventQueue {
 public:
  EventQueue(std::size_t max_messages, std::size_t max_bytes) : max_messages_(max_messages), max_bytes_(max_bytes) {}

  // Appends `message`; false, leaving the queue as it was, when that would
  // pass either bound.
  bool push(std::shared_ptr<const std::string> message);
  bool empty() const { return messages_.empty(); }
  // The oldest message; the queue must not be empty.
  const std::shared_ptr<const std::string>& front() const { return messages_.front(); }
  void pop();

 private:
  std::size_t max_messages_;
  std::size_t max_bytes_;
  std::size_t bytes_ = 0;
  std::deque<std::shared_ptr<const std::string>> messages_;
};

}  // namespace quillmoor
