#pragma once
// Application-wide events fanned out to every open page as Server-Sent
// Events. Each page's event request holds one subscriber; the host publishes
// a frame to all of them at once.
//
// Ownership and threads: the stream owns the list of subscribers; each
// subscriber is shared with the HTTP worker thread that serves its page and
// which unsubscribes it when the page goes. `publish` runs on the event-loop
// thread, `next` on the subscriber's HTTP worker, `subscribe`, `unsubscribe`
// and `close_all` on any thread. Every subscriber has its own lock; the
// stream's lock is never held while a subscriber's is taken by `next`.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor {

// One SSE frame: `data: {"event":NAME,"payload":PAYLOAD}` and a blank line.
// `payload_json` is a JSON text on one line (as HostEvents makes it).
std::string event_frame(std::string_view event, std::string_view payload_json);

class EventStream {
 public:
  class Subscriber {
   public:
    // The next frame; "" when `wait` passed without one (time for a
    // keep-alive comment); nothing once the subscriber is closed.
    std::optional<std::string> next(std::chrono::milliseconds wait);

   private:
    friend class EventStream;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> frames_;
    bool closed_ = false;
  };

  // A page that stops reading is cut off rather than hoarded for: past this
  // many waiting frames its stream ends (the browser reconnects).
  static constexpr std::size_t MAX_WAITING_FRAMES = 4096;

  std::shared_ptr<Subscriber> subscribe();
  void unsubscribe(const std::shared_ptr<Subscriber>& subscriber);
  void publish(const std::string& frame);
  // Ends every stream and refuses new subscribers (the server is stopping).
  void close_all();
  std::size_t subscriber_count() const;

 private:
  static void close(Subscriber& subscriber);

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Subscriber>> subscribers_;
  bool closed_ = false;
};

}  // namespace quillmoor
