// Ownership and threads: see event_socket.hpp.
#include "app/serve/event_socket.hpp"

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/field.hpp>
#include <utility>
#include <vector>

namespace quillmoor {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;

namespace {

// The subprotocol the page offers besides its token, and the one chosen.
constexpr std::string_view SUBPROTOCOL = "quillmoor";

}  // namespace

EventSocket::EventSocket(HostCore& core, beast::tcp_stream stream)
    : core_(core), socket_(std::move(stream)), queue_(core.setup.max_queued_events, core.setup.max_queued_event_bytes) {
  core_.add(this);
}

// The core holds plain pointers to this socket, so both registrations must end before the memory
// goes.
EventSocket::~EventSocket() {
  leave_list();
  core_.remove(this);
}

void EventSocket::start(http::request<http::string_body> request) {
  request_ = std::move(request);
  websocket::stream_base::timeout timeout{};
  timeout.handshake_timeout = core_.setup.head_time;
  // Beast pings once half the idle time has passed without a word from the
  // page, and closes the socket when the whole of it has.
  timeout.idle_timeout = 2 * core_.setup.ping_every;
  timeout.keep_alive_pings = true;
  socket_.set_option(timeout);
  socket_.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& response) { response.set(http::field::sec_websocket_protocol, SUBPROTOCOL); }));
  socket_.read_message_max(core_.setup.max_page_message_bytes);
  socket_.text(true);
  // The handlers own the socket through `self`, so it lives as long as an operation is pending. It
  // is listed only once the handshake has succeeded; events published before that are not queued
  // for it.
  socket_.async_accept(request_, [self = shared_from_this()](beast::error_code error) {
    if (error) {
      self->close_now();
      return;
    }
    self->request_ = {};
    self->core_.event_sockets.push_back(self.get());
    self->listed_ = true;
    self->core_.event_socket_count = self->core_.event_sockets.size();
    self->read_next();
  });
}

// What the page sends is thrown away, but a read must stay pending: Beast handles pongs and close
// frames only while reading, and a failed read is how a lost page is noticed.
void EventSocket::read_next() {
  socket_.async_read(incoming_, [self = shared_from_this()](beast::error_code error, std::size_t) {
    if (error) {
      self->close_now();
      return;
    }
    self->incoming_.consume(self->incoming_.size());
    self->read_next();
  });
}

void EventSocket::send(const std::shared_ptr<const std::string>& message) {
  if (closed_ || !listed_) return;
  if (!queue_.push(message)) {
    close_now();
    return;
  }
  // Beast allows one write at a time. While one is running the message just waits in the queue,
  // and the completion handler goes on to it.
  if (!writing_) write_next();
}

void EventSocket::write_next() {
  if (queue_.empty() || closed_) {
    writing_ = false;
    return;
  }
  writing_ = true;
  // The buffer only points into the front message, so that message stays queued until the write
  // completes. Until then it still counts towards both bounds.
  socket_.async_write(asio::buffer(*queue_.front()), [self = shared_from_this()](beast::error_code error, std::size_t) {
    if (error) {
      self->close_now();
      return;
    }
    self->queue_.pop();
    self->write_next();
  });
}

// May run more than once for a socket: closing the connection aborts the pending operations, whose
// handlers come back here with an error and then let go of `self`. There is no closing handshake,
// so a page that has stopped reading cannot delay it.
void EventSocket::close_now() {
  closed_ = true;
  leave_list();
  beast::get_lowest_layer(socket_).close();
}

void EventSocket::leave_list() {
  if (!listed_) return;
  listed_ = false;
  std::erase(core_.event_sockets, this);
  core_.event_socket_count = core_.event_sockets.size();
}

void publish_event(HostCore& core, const std::shared_ptr<const std::string>& message) {
  // A socket that overflows leaves the list while this goes through it.
  const std::vector<EventSocket*> open = core.event_sockets;
  // The copied pointers stay valid even when send closes a socket, because the aborted handlers
  // that own it run later, not inside this loop.
  for (EventSocket* socket : open) socket->send(message);
}

}  // namespace quillmoor
