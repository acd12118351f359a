#pragma once
// One browser connection's HTTP/1.1 exchange: reads each request head and
// body within their bounds, checks the request (request_checks.hpp), then
// serves a page file, hands a command to the session and writes its answer
// when it comes, or passes the connection on to an event socket.
//
// Ownership: the connection owns its socket and buffers; it is kept alive
// by its pending operation's handler (one at a time) and, while a command
// runs, by the host's table of waiting commands until it is answered.
//
// Threads: io thread only.
#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/serve/host_core.hpp"
#include "app/serve/request_reader.hpp"

namespace quillmoor {

class HttpConnection final : public Connection, public std::enable_shared_from_this<HttpConnection> {
 public:
  using Request = RequestReader::Request;

  HttpConnection(HostCore& core, boost::asio::ip::tcp::socket socket);
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;
  ~HttpConnection() override;

  void start();
  void close_now() override;
  // The answer to the command this connection waits on.
  void answer(unsigned status, std::string body, std::string_view media_type);

 private:
  using Response = boost::beast::http::response<boost::beast::http::string_body>;

  void begin_request();
  void read_more();
  void parse_buffered();
  bool take_head();
  // Whether the request may go on to its body; false once it is refused.
  bool may_send_body(const Request& head);
  bool charge_head(std::size_t bytes);
  void release_head();

  void handle(Request request);
  void handle_bridge(const Request& request, std::string_view host);
  void handle_events(Request request, std::string_view host);
  void serve_page_file(const Request& request, std::string_view path);

  Response response(unsigned status) const;
  // Answers `status` with `text` and closes the connection once written.
  void refuse(unsigned status, std::string_view text);
  void send(Response response, bool keep_alive);
  void linger();
  void drain();

  HostCore& core_;
  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  std::optional<RequestReader> parser_;
  std::optional<Response> response_;
  // Head bytes taken by the parser for the request under way, and the
  // buffer bytes charged to the host's budget for unfinished heads.
  std::size_t head_taken_ = 0;
  std::size_t head_charged_ = 0;
  bool head_done_ = false;
  bool waiting_ = false;
  bool keep_alive_ = false;
  bool head_only_ = false;
  std::array<char, 4096> drain_{};
};

}  // namespace quillmoor
