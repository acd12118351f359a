// Ownership and threads: see http_connection.hpp.
#include "app/serve/http_connection.hpp"

#include <algorithm>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <cstdint>
#include <limits>
#include <utility>

#include "app/serve/event_socket.hpp"
#include "app/serve/request_checks.hpp"
#include "app/session/asset_server.hpp"
#include "wire/wire_contract.hpp"

namespace quillmoor {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;

namespace {

// Bytes asked of the socket per read.
constexpr std::size_t READ_CHUNK = 16 * 1024;
// How long a closing connection's unread input is drained, so that closing
// it with input still unread (which resets it) cannot destroy the answer
// before the client reads it.
constexpr std::chrono::seconds LINGER_TIME{2};
// Once the head is read, body bytes are taken as they come; what waits in the
// buffer is only a chunk's size line or the trailer, which a client could
// otherwise stretch to the whole head's allowance on every connection.
constexpr std::size_t MAX_WAITING_AFTER_HEAD = 4 * 1024;

constexpr std::string_view NO_TOKEN = "forbidden: open the address quillmoor-serve printed (it carries the token)";
constexpr std::string_view TOKEN_HEADER = "X-Quillmoor-Token";
constexpr std::string_view TEXT = "text/plain; charset=utf-8";

// `text/html` becomes `text/html; charset=utf-8`; `image/png` stays as it is.
std::string with_charset(std::string_view media_type) {
  std::string type(media_type);
  if (type.starts_with("text/")) type += "; charset=utf-8";
  return type;
}

// `/bridge?x=1` gives `/bridge`; without a `?`, `find` returns npos and the whole target is kept.
// The result is a view into `target`, which must outlive it.
std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

}  // namespace

// The buffer may grow one chunk past the head bound, so that a head over the bound can be read far
// enough to be answered with 431. The host's list gets a bare address, which the destructor takes
// out again.
HttpConnection::HttpConnection(HostCore& core, asio::ip::tcp::socket socket)
    : core_(core), stream_(std::move(socket)), buffer_(core.setup.max_head_bytes + READ_CHUNK) {
  core_.add(this);
}

// Any charge still held goes back to the shared budget, or it would shrink with each connection
// lost in mid-head. `remove` comes after it because it may call `drained`.
HttpConnection::~HttpConnection() {
  release_head();
  core_.remove(this);
}

void HttpConnection::start() { begin_request(); }

void HttpConnection::close_now() { stream_.close(); }

// Runs once per request, again after each answer that keeps the connection. The deadline set here
// covers the whole head: `read_more` does not renew it, so a client sending a byte at a time gains
// nothing.
void HttpConnection::begin_request() {
  parser_.emplace(core_.setup.max_head_fields);
  parser_->header_limit(static_cast<std::uint32_t>(
      std::min<std::size_t>(core_.setup.max_head_bytes, std::numeric_limits<std::uint32_t>::max())));
  parser_->body_limit(static_cast<std::uint64_t>(core_.setup.max_body_bytes));
  head_taken_ = 0;
  head_done_ = false;
  stream_.expires_after(core_.setup.head_time);
  // A pipelined request may be buffered already.
  if (buffer_.size() > 0) {
    parse_buffered();
  } else {
    read_more();
  }
}

void HttpConnection::read_more() {
  const std::size_t room = buffer_.max_size() - buffer_.size();
  if (room == 0) {
    refuse(431, "request header too large");
    return;
  }
  // `prepare` throws when asked for more than the buffer's maximum, hence the smaller of the two.
  // With a head bound of 8192 the maximum is 24576; if 10000 bytes are waiting, 14576 are asked
  // for instead of 16384.
  auto space = buffer_.prepare(std::min(READ_CHUNK, room));
  // What the buffer holds in memory, not only what it has read, is charged.
  if (!head_done_ && !charge_head(buffer_.capacity())) {
    close_now();
    return;
  }
  stream_.async_read_some(space, [self = shared_from_this()](beast::error_code error, std::size_t read) {
    // End of input, a reset or the head's time up: nothing to answer.
    if (error) {
      self->close_now();
      return;
    }
    self->buffer_.commit(read);
    self->parse_buffered();
  });
}

void HttpConnection::parse_buffered() {
  // Each `put` takes what it can and leaves the rest in the buffer. The loop goes on from head to
  // body once `take_head` agrees; `need_more` leaves it to wait for another read.
  while (buffer_.size() > 0 && !parser_->is_done()) {
    beast::error_code error;
    const std::size_t used = parser_->put(buffer_.data(), error);
    buffer_.consume(used);
    if (!head_done_) head_taken_ += used;
    if (error == http::error::need_more) break;
    if (error == http::error::header_limit) {
      refuse(431, "request header too large");
      return;
    }
    if (error == http::error::body_limit) {
      refuse(413, "request body too large");
      return;
    }
    if (error) {
      refuse(400, "malformed request");
      return;
    }
    if (!head_done_ && parser_->is_header_done() && !take_head()) return;
    // Without progress the same bytes would be offered again for ever.
    if (used == 0) break;
  }
  // An unfinished head counts both what the parser took and what still waits. With a bound of
  // 8192, 3000 taken and 5300 waiting make 8300, which is refused.
  if (!head_done_ && head_taken_ + buffer_.size() > core_.setup.max_head_bytes) {
    refuse(431, "request header too large");
    return;
  }
  if (head_done_ && !parser_->is_done() && buffer_.size() > MAX_WAITING_AFTER_HEAD) {
    refuse(400, "malformed request: a chunk line or trailer too long");
    return;
  }
  if (parser_->is_done()) {
    // Bytes of a pipelined request stay in `buffer_` and are parsed by `begin_request` after this
    // answer is sent.
    handle(parser_->release());
    return;
  }
  read_more();
}

// False means a refusal is already being written, so the caller must return without another read.
// The charge is given back first, since the budget covers unfinished heads and this one is
// complete.
bool HttpConnection::take_head() {
  head_done_ = true;
  release_head();
  // A head can end inside a single `put`, before the check below the parsing loop has seen its
  // size.
  if (head_taken_ > core_.setup.max_head_bytes) {
    refuse(431, "request header too large");
    return false;
  }
  // Whoever may not send the body is told so before it is read: a body is
  // memory and time spent for a request that is refused anyway.
  if (!may_send_body(parser_->get())) return false;
  parser_->eager(true);
  // A large head needed a large buffer; the body needs little.
  buffer_.shrink_to_fit();
  // The body gets a fresh deadline of the same length, again for the whole of it and not per read.
  stream_.expires_after(core_.setup.head_time);
  return true;
}

// A chunked request counts as having a body, since its length is not known yet; `Content-Length:
// 0` does not. Requests without a body skip these checks, which is why `handle` and
// `handle_bridge` make them again.
bool HttpConnection::may_send_body(const Request& head) {
  const bool has_body = parser_->chunked() || parser_->content_length().value_or(0) > 0;
  if (!has_body) return true;
  const std::string host(head[http::field::host]);
  if (!host_is_allowed(host, core_.setup.extra_addresses, core_.ipv6_loopback)) {
    refuse(403, "forbidden: the Host header does not name this server");
    return false;
  }
  if (path_of(head.target()) != "/bridge") {
    refuse(head.method() == http::verb::post ? 404 : 405, "no body is taken here");
    return false;
  }
  if (!same_secret(head[TOKEN_HEADER], core_.setup.token)) {
    refuse(403, NO_TOKEN);
    return false;
  }
  if (!origin_is_own(head[http::field::origin], host)) {
    refuse(403, "forbidden: the request does not come from this server's page");
    return false;
  }
  return true;
}

// The charge follows the largest capacity seen, and only growth is added: 16384 charged and 32768
// now adds 16384. When the budget would be exceeded, neither count changes.
bool HttpConnection::charge_head(std::size_t bytes) {
  if (bytes <= head_charged_) return true;
  const std::size_t more = bytes - head_charged_;
  if (core_.head_bytes + more > core_.setup.head_bytes_budget) return false;
  core_.head_bytes += more;
  head_charged_ = bytes;
  return true;
}

// May be called repeatedly: the second call subtracts zero.
void HttpConnection::release_head() {
  core_.head_bytes -= head_charged_;
  head_charged_ = 0;
}

// The Host check comes before the path is looked at, so it covers each route. The two flags are
// kept as members because the answer may be written long after `request` is gone.
void HttpConnection::handle(Request request) {
  keep_alive_ = request.keep_alive();
  head_only_ = request.method() == http::verb::head;
  // A copy, not a view: `request` is moved into `handle_events` while `host` is still in use
  // there.
  const std::string host(request[http::field::host]);
  if (!host_is_allowed(host, core_.setup.extra_addresses, core_.ipv6_loopback)) {
    refuse(403, "forbidden: the Host header does not name this server");
    return;
  }
  const std::string path(path_of(request.target()));
  if (path == "/events") {
    handle_events(std::move(request), host);
    return;
  }
  if (path == "/bridge") {
    handle_bridge(request, host);
    return;
  }
  if (request.method() == http::verb::get || request.method() == http::verb::head) {
    serve_page_file(request, path);
    return;
  }
  if (request.method() == http::verb::post) {
    refuse(404, "not found");
    return;
  }
  refuse(405, "method not allowed");
}

void HttpConnection::handle_bridge(const Request& request, std::string_view host) {
  if (!same_secret(request[TOKEN_HEADER], core_.setup.token)) {
    refuse(403, NO_TOKEN);
    return;
  }
  const std::string origin(request[http::field::origin]);
  if (!origin_is_own(origin, host)) {
    refuse(403, "forbidden: the request does not come from this server's page");
    return;
  }
  if (request.method() != http::verb::post) {
    refuse(405, "method not allowed: commands are posted");
    return;
  }
  const std::string& body = request.body();
  // Depth is measured on the raw text, before the parser builds a tree from a body that may be
  // little but opening brackets.
  if (!json_nesting_within(body, core_.setup.max_json_depth)) {
    refuse(400, "malformed message: nested too deeply");
    return;
  }
  // With exceptions turned off, bad input comes back as a discarded value.
  Json message = Json::parse(body, nullptr, false);
  if (message.is_discarded()) {
    refuse(400, "malformed JSON: the request body is not a JSON text");
    return;
  }
  // `contains` comes first because `[]` on a mutable object would insert the missing key. These
  // pointers, and `name` below, point into `message` and end with its move into `submit`.
  const Json* kind = message.is_object() && message.contains("kind") ? &message["kind"] : nullptr;
  const Json* command = message.is_object() && message.contains("command") ? &message["command"] : nullptr;
  if (kind == nullptr || *kind != wire::envelope_kind::invoke || command == nullptr || !command->is_string()) {
    refuse(400, R"(malformed message: expected {"kind":"invoke","command":NAME,"args":{...}})");
    return;
  }
  const auto& name = command->get_ref<const std::string&>();
  if (!core_.command_names.contains(name)) {
    refuse(404, "unknown command: " + json_text(Json(name)));
    return;
  }
  if (core_.stopping) {
    refuse(503, "the server is stopping");
    return;
  }
  const std::uint64_t id = core_.next_id++;
  // The entry must stand before `submit`, so that the answer finds it. It also keeps this object
  // alive, as no read or write is pending while the command runs.
  core_.waiting[id] = shared_from_this();
  waiting_ = true;
  // A command may take long; the page waits for it, and so does the connection.
  stream_.expires_never();
  core_.submit(id, std::move(message), origin);
}

// The token comes among the subprotocols because a browser's WebSocket interface cannot set a
// header of its own.
void HttpConnection::handle_events(Request request, std::string_view host) {
  if (!subprotocols_hold_token(request[http::field::sec_websocket_protocol], core_.setup.token)) {
    refuse(403, NO_TOKEN);
    return;
  }
  if (!origin_is_own(request[http::field::origin], host)) {
    refuse(403, "forbidden: the request does not come from this server's page");
    return;
  }
  if (!beast::websocket::is_upgrade(request)) {
    refuse(426, "the events are sent over a WebSocket");
    return;
  }
  if (core_.stopping) {
    refuse(503, "the server is stopping");
    return;
  }
  // The request's deadline would otherwise go along with the stream and cut the event socket off.
  // After the move this connection starts nothing more and ends when its last handler lets go.
  stream_.expires_never();
  auto socket = std::make_shared<EventSocket>(core_, std::move(stream_));
  socket->start(std::move(request));
}

void HttpConnection::serve_page_file(const Request& request, std::string_view path) {
  // Exact lookup in the table: no normalisation, no file system, so no
  // spelling of a path can reach anything else.
  const std::string file = path == "/" ? std::string("/index.html") : std::string(path);
  const AssetTable& assets = *core_.setup.assets;
  const EmbeddedAsset* asset = assets.find(file);
  if (asset != nullptr && accepts_brotli(request[http::field::accept_encoding])) {
    // Stored compressed already: passed through as it is.
    Response out = response(200);
    out.set(http::field::content_encoding, "br");
    if (asset->media_type == "text/html") {
      out.set("Content-Security-Policy", core_.setup.content_security_policy);
    }
    out.set(http::field::content_type, with_charset(asset->media_type));
    out.set(http::field::vary, "Accept-Encoding");
    out.body().assign(reinterpret_cast<const char*>(asset->compressed.data()), asset->compressed.size());
    send(std::move(out), keep_alive_);
    return;
  }
  // Reached for a client that does not accept brotli and for a path not in the table; the status
  // comes from `serve_asset`.
  AssetResponse answer = serve_asset(assets, file, core_.setup.content_security_policy);
  Response out = response(static_cast<unsigned>(answer.status));
  for (const auto& [name, value] : answer.headers) {
    // `response` has set these two already, and its `no-store` must not be replaced.
    if (name != "Cache-Control" && name != "X-Content-Type-Options") out.set(name, value);
  }
  out.set(http::field::content_type, with_charset(answer.media_type));
  out.set(http::field::vary, "Accept-Encoding");
  out.body() = std::move(answer.body);
  send(std::move(out), keep_alive_);
}

void HttpConnection::answer(unsigned status, std::string body, std::string_view media_type) {
  // The first answer clears the flag, so a later one is ignored and cannot start a second write.
  if (!waiting_) return;
  waiting_ = false;
  if (status != 200) {
    refuse(status, body);
    return;
  }
  Response out = response(status);
  out.set(http::field::content_type, media_type);
  out.body() = std::move(body);
  send(std::move(out), keep_alive_ && !core_.stopping);
}

HttpConnection::Response HttpConnection::response(unsigned status) const {
  Response out{static_cast<http::status>(status), 11};
  out.set(http::field::cache_control, "no-store");
  out.set("X-Content-Type-Options", "nosniff");
  out.set("Referrer-Policy", "no-referrer");
  out.set("X-Frame-Options", "DENY");
  return out;
}

// The text is copied into the body, so a temporary may be passed. A write is pending on return:
// callers must start nothing else on the connection.
void HttpConnection::refuse(unsigned status, std::string_view text) {
  Response out = response(status);
  out.set(http::field::content_type, TEXT);
  out.body() = std::string(text) + "\n";
  send(std::move(out), false);
}

void HttpConnection::send(Response out, bool keep_alive) {
  release_head();
  out.keep_alive(keep_alive);
  out.prepare_payload();
  if (head_only_) out.body().clear();  // the length stays that of the body left out
  // The message must live until the write completes, so it is held as a member and not on the
  // stack.
  response_.emplace(std::move(out));
  stream_.expires_after(core_.setup.head_time);
  http::async_write(stream_, *response_, [self = shared_from_this(), keep_alive](beast::error_code error, std::size_t) {
    self->response_.reset();
    if (error) {
      self->close_now();
    } else if (keep_alive && !self->core_.stopping) {
      self->begin_request();
    } else {
      self->linger();
    }
  });
}

void HttpConnection::linger() {
  beast::error_code ignored;
  // Ending the sending side tells the client that the answer is complete, while its remaining
  // input can still be read.
  stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  stream_.expires_after(LINGER_TIME);
  drain();
}

// Reads and discards until the client closes, the linger time runs out or the server stops. The
// deadline is not renewed per read, so a client that keeps sending is still cut off after two
// seconds.
void HttpConnection::drain() {
  stream_.async_read_some(asio::buffer(drain_), [self = shared_from_this()](beast::error_code error, std::size_t) {
    if (error || self->core_.stopping) {
      self->close_now();
      return;
    }
    self->drain();
  });
}

}  // namespace quillmoor
