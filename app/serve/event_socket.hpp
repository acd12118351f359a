#pragma once
// One page's event socket: a WebSocket over which every application event
// goes to the page as one text message. The page sends nothing that
// matters: what it sends is read and dropped, and a message larger than the
// bound closes the socket. A ping goes out when the page has been quiet for
// the ping time; a page that answers nothing for twice that is closed. A
// page that does not read its events is closed once its queue is full
// (event_queue.hpp).
//
// Ownership: kept alive by its pending read and write; the host's list of
// open sockets holds it by address only, and it leaves that list when it
// closes or ends.
//
// Threads: io thread only.
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <memory>
#include <string>

#include "app/serve/event_queue.hpp"
#include "app/serve/host_core.hpp"

namespace quillmoor {

class EventSocket final : public Connection, public std::enable_shared_from_this<EventSocket> {
 public:
  EventSocket(HostCore& core, boost::beast::tcp_stream stream);
  EventSocket(const EventSocket&) = delete;
  EventSocket& operator=(const EventSocket&) = delete;
  ~EventSocket() override;

  // Answers the upgrade `request`, which has passed every check.
  void start(boost::beast::http::request<boost::beast::http::string_body> request);
  void send(const std::shared_ptr<const std::string>& message);
  void close_now() override;

 private:
  void read_next();
  void write_next();
  void leave_list();

  HostCore& core_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> socket_;
  boost::beast::http::request<boost::beast::http::string_body> request_;
  boost::beast::flat_buffer incoming_;
  EventQueue queue_;
  bool listed_ = false;
  bool writing_ = false;
  bool closed_ = false;
};

// Queues `message` for every open event socket.
void publish_event(HostCore& core, const std::shared_ptr<const std::string>& message);

}  // namespace quillmoor
