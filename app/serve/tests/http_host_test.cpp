// The browser host in-process on loopback, with a command table whose every
// command counts its runs: each refused request must be refused with its
// status and leave the count at zero. The clients are plain blocking
// sockets speaking HTTP and WebSocket through Beast, so every byte a hostile
// client would send can be sent as it is.
//
// Threads: the host's loop runs on a thread of the fixture, joined in
// TearDown; requests are made from the test thread and, where a test needs
// clients at once, from threads it joins itself.
#include "app/serve/http_host.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/session/asset_table.hpp"
#include "commands/json.hpp"

namespace quillmoor {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using Headers = std::map<std::string, std::string>;

// Sixty-four characters, the length of the wrong tokens used below, so those differ in content
// alone. The short token of the refusal cases is its first four characters, so a comparison that
// stopped at the shorter length would let that case through.
constexpr const char* TOKEN = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr const char* CSP = "default-src 'self'";
constexpr const char* NO_TOKEN = "forbidden: open the address quillmoor-serve printed (it carries the token)\n";
// A valid command in itself. A refusal of a request carrying it therefore comes from the head
// around it, and a check that let the request through would show in `runs_`.
const std::string COUNT = R"({"kind":"invoke","command":"count","args":{}})";
// A generous bound for "it happened", never a measure of speed.
constexpr auto EVENTUALLY = std::chrono::seconds(20);

struct Reply {
  int status = 0;  // 0: closed without an answer
  std::string body;
  http::fields headers;
};

// A failed connect is recorded with EXPECT, since gtest's ASSERT macros cannot be used in a
// function that returns a value. The unconnected socket is still returned, and reading from it
// then gives a reply with status 0.
tcp::socket connect_to(asio::io_context& io, int port) {
  tcp::socket socket(io);
  beast::error_code error;
  socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, error);
  EXPECT_FALSE(error) << error.message();
  return socket;
}

// Blocks until a whole response has arrived or the connection ends. An error of either kind, also
// one in the middle of a body, gives the default Reply, so the tests read status 0 as a connection
// closed without an answer.
Reply read_reply(tcp::socket& socket) {
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // Beast limits a response body to 8 MB unless told otherwise. A larger page file would then end
  // in a read error and look like a closed connection.
  parser.body_limit(64 * 1024 * 1024);
  beast::error_code error;
  http::read(socket, buffer, parser, error);
  if (error) return {};
  auto message = parser.release();
  Reply reply;
  reply.status = static_cast<int>(message.result_int());
  reply.body = message.body();
  reply.headers = message.base();
  return reply;
}

// Sends `raw` as it is (the server may stop reading part way) and reads one answer.
Reply send_raw(int port, const std::string& raw) {
  // The calls on the socket are blocking ones, so this context is never run. It must outlive the
  // socket and so is declared before it.
  asio::io_context io;
  tcp::socket socket = connect_to(io, port);
  // A server that refuses on the head may close while the rest is still being written. That write
  // error is no failure of the test: the answer may already be waiting to be read.
  beast::error_code ignored;
  asio::write(socket, asio::buffer(raw), ignored);
  return read_reply(socket);
}

// Splits the body into pieces of at most 1000 bytes, each behind its size in hex. A body of 2053
// bytes goes out as chunks of 3e8, 3e8 and 35, then the closing zero chunk; an empty body is the
// closing chunk alone.
std::string chunked(const std::string& body) {
  std::string out;
  for (std::size_t at = 0; at < body.size(); at += 1000) {
    const std::string piece = body.substr(at, 1000);
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    out += size + piece + "\r\n";
  }
  return out + "0\r\n\r\n";
}

// Writes the headers just as given, in the map's sorted order, and adds nothing but a length. A
// header left out by a test, such as Host, is therefore really absent from the request.
std::string request_text(const std::string& method, const std::string& target, const Headers& headers,
                         const std::string& body) {
  std::string text = method + " " + target + " HTTP/1.1\r\n";
  for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
  const bool is_chunked = headers.contains("Transfer-Encoding");
  // A POST states its length even when the body is empty, while a GET without a body states none.
  // A chunked request must not carry a length as well, since the two framings exclude each other.
  if (!is_chunked && (method == "POST" || !body.empty()))
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  text += "\r\n";
  return text + (is_chunked ? chunked(body) : body);
}

// An event socket opened as a browser would, with `headers` set on the upgrade.
class EventClient {
 public:
  // The upgrade's status: 101 when the socket opened.
  int open(int port, const Headers& headers) {
    beast::error_code error;
    // The stream was built on an unconnected socket of the same context; the connected one is
    // moved into its place before the handshake.
    beast::get_lowest_layer(socket_) = connect_to(io_, port);
    // Runs on the upgrade request before it is sent. `set` replaces a field of the same name, so a
    // foreign Host or Origin from the test ends up in the request as given.
    socket_.set_option(websocket::stream_base::decorator([headers](websocket::request_type& request) {
      for (const auto& [name, value] : headers) request.set(name, value);
    }));
    websocket::response_type response;
    // A refused upgrade is an error to Beast, but the response still holds the server's status,
    // such as 403. That is why the error is not looked at and the status is returned instead.
    socket_.handshake(response, headers.contains("Host") ? headers.at("Host") : "127.0.0.1", "/events", error);
    protocol_ = std::string(response[http::field::sec_websocket_protocol]);
    return static_cast<int>(response.result_int());
  }
  // The next message; nothing once the server closed the socket.
  std::optional<std::string> next() {
    // Blocks until a complete message is there. The buffer is new for each call, so the returned
    // text holds one message and nothing of the one before.
    beast::flat_buffer buffer;
    beast::error_code error;
    socket_.read(buffer, error);
    if (error) return std::nullopt;
    return beast::buffers_to_string(buffer.data());
  }
  void send(const std::string& text) {
    beast::error_code ignored;
    socket_.write(asio::buffer(text), ignored);
  }
  const std::string& protocol() const { return protocol_; }
  tcp::socket& raw() { return beast::get_lowest_layer(socket_); }

 private:
  // Declared before the stream, which is built on it and has to be destroyed first.
  asio::io_context io_;
  websocket::stream<tcp::socket> socket_{io_};
  std::string protocol_;
};

class HttpHostTest : public ::testing::Test {
 protected:
  // Builds the host, binds it, then runs it on its own thread. `adjust` is applied before the host
  // takes the setup, as later changes would not reach it. The ASSERT leaves this function alone,
  // not the test that called it.
  void start(const std::function<void(HttpHostSetup&)>& adjust = {}) {
    HttpHostSetup setup;
    setup.assets = &embedded_assets();
    setup.content_security_policy = CSP;
    setup.token = TOKEN;
    // Small enough for the refusal cases to exceed it with a body of about 8 KB, and large enough
    // for the valid commands the tests post.
    setup.max_body_bytes = 4096;
    if (adjust) adjust(setup);
    host_ = std::make_unique<HttpHost>(std::move(setup));
    ASSERT_EQ(host_->bind(), std::nullopt);

    CommandTable table;
    table.add({"count", CommandThread::event_loop, [this](const CommandContext&, const Json&) -> CommandOutcome {
                 return Json{{"n", ++runs_}};
               }});
    // Sends `count` events before it returns, so a 200 means that they were all handed to the
    // host. `size` wins over `text` and makes a payload of that many letters; with neither, the
    // text holds a newline. `i` numbers the events from 0 within one call.
    table.add({"emit", CommandThread::async_runtime,
               [this](const CommandContext& context, const Json& args) -> CommandOutcome {
                 ++runs_;
                 const int count = args.value("count", 1);
                 const std::string text = args.contains("size") ? std::string(args.value("size", 0u), 'e')
                                                                : args.value("text", std::string("a\nb"));
                 for (int i = 0; i < count; ++i) context.app->emit("test:ping", Json{{"text", text}, {"i", i}});
                 return Json(nullptr);
               }});
    table.add({"echo", CommandThread::event_loop, [this](const CommandContext&, const Json& args) -> CommandOutcome {
                 ++runs_;
                 return args;
               }});
    // Reports through `blocked_` that it is running, then waits for `released_`. The wait lets go
    // of the mutex, so the test can take it to look at one flag or set the other. It leaves
    // `runs_` alone.
    table.add({"block", CommandThread::async_runtime, [this](const CommandContext&, const Json&) -> CommandOutcome {
                 std::unique_lock lock(block_mutex_);
                 blocked_ = true;
                 block_changed_.notify_all();
                 block_changed_.wait(lock, [this] { return released_; });
                 return Json(nullptr);
               }});
    PageSessionSetup session;
    // None of the commands above touches the state, so the session gets none.
    session.state = nullptr;
    session.commands = std::move(table);
    session.origin = std::string(HttpHost::PAGE_ORIGIN);
    // `exit_code_` is written on this thread and read only after the join in TearDown, so it needs
    // no lock. The lambda is mutable because it moves the session on into `run`.
    loop_ =
        std::thread([this, session = std::move(session)]() mutable { exit_code_ = host_->run(std::move(session)); });
    port_ = host_->port();
    host_header_ = "127.0.0.1:" + std::to_string(port_);
    origin_ = "http://" + host_header_;
  }

  // The order matters: the stop is asked for first, a command still waiting in `block` is let go
  // next, and the join comes last, so that it does not wait for a command nobody releases. A test
  // that has already stopped the host with another code sets `expected_exit_`, and the 7 given
  // here must not replace that code.
  void TearDown() override {
    if (!host_) return;
    host_->stop(7);
    release_blocked();
    if (loop_.joinable()) loop_.join();
    EXPECT_EQ(exit_code_, expected_exit_);
  }

  // The flag is set under the mutex, so a command between its check and its wait cannot miss the
  // wake-up. It stays set: a `block` run after this returns at once.
  void release_blocked() {
    std::lock_guard lock(block_mutex_);
    released_ = true;
    block_changed_.notify_all();
  }

  // A command that passes every check, to change one thing at a time.
  Headers good_headers() const {
    return {{"Host", host_header_},
            {"Origin", origin_},
            {"X-Quillmoor-Token", TOKEN},
            {"Content-Type", "application/json"}};
  }
  // Replaces the header or adds it. The map compares names exactly, so the name must be spelled as
  // in `good_headers`; another case would send the field twice.
  Headers with(const std::string& name, const std::string& value) const {
    Headers h = good_headers();
    h[name] = value;
    return h;
  }
  Headers without(const std::string& name) const {
    Headers h = good_headers();
    h.erase(name);
    return h;
  }
  Headers event_headers() const {
    // A browser's WebSocket interface lets a page choose subprotocols but not other headers, so
    // the token travels as one of the offered names. The plain name beside it is the one the
    // server is expected to pick, which keeps the token out of its answer.
    return {{"Host", host_header_},
            {"Origin", origin_},
            {"Sec-WebSocket-Protocol", std::string("quillmoor, quillmoor-token.") + TOKEN}};
  }

  Reply post(const std::string& body, const Headers& headers) const {
    return send_raw(port_, request_text("POST", "/bridge", headers, body));
  }
  // Posts an `emit` command with all checks met. The `count` argument overrides one already in
  // `args`, and `args` itself is left unchanged.
  Reply emit(int count, const Json& args) const {
    Json with_count = args;
    with_count["count"] = count;
    const Json message{{"kind", "invoke"}, {"command", "emit"}, {"args", with_count}};
    return post(message.dump(), good_headers());
  }

  std::unique_ptr<HttpHost> host_;
  std::thread loop_;
  // Differs from the codes the tests stop with, so a loop that never returned a code fails the
  // check in TearDown.
  int exit_code_ = -1;
  int expected_exit_ = 7;
  int port_ = 0;
  // Atomic because the commands raise it on the host's threads while the test thread reads it.
  std::atomic<int> runs_{0};
  std::string host_header_;
  std::string origin_;

  std::mutex block_mutex_;
  std::condition_variable block_changed_;
  bool blocked_ = false;
  bool released_ = false;
};

// The arrays sit inside two objects, so the text is `depth` + 2 levels deep: 22 for a depth of 20,
// 66 for 64. The depth must be at least 1, as 0 would leave "x" without a value and the text would
// be no JSON.
std::string nested(std::size_t depth) {
  return R"({"kind":"invoke","command":"echo","args":{"x":)" + std::string(depth, '[') + std::string(depth, ']') + "}}";
}

TEST_F(HttpHostTest, RefusedRequestsRunNothing) {
  start();
  struct Case {
    const char* what;
    std::string method;
    std::string target;
    Headers headers;
    std::string body;
    int status;
  };
  // With the four good headers and the length this makes 205 fields of a few bytes each. The head
  // stays far below the size of the case before it in the table, so the 431 must come from the
  // number of fields.
  Headers many_fields = good_headers();
  for (int i = 0; i < 200; ++i) many_fields["X-Field-" + std::to_string(i)] = "1";
  Headers chunked_body = good_headers();
  chunked_body["Transfer-Encoding"] = "chunked";
  // 50 characters before the padding and 3 after it make 8053 bytes, about twice the cap of 4096.
  // The JSON is valid and the command exists, so size is the one ground for refusal, both with a
  // stated length and in chunks.
  const std::string big_args =
      R"({"kind":"invoke","command":"count","args":{"pad":")" + std::string(8000, 'x') + "\"}}";
  const std::string port = std::to_string(port_);
  const std::vector<Case> cases{
      {"no token", "POST", "/bridge", without("X-Quillmoor-Token"), COUNT, 403},
      {"wrong token", "POST", "/bridge", with("X-Quillmoor-Token", std::string(64, '0')), COUNT, 403},
      {"short token", "POST", "/bridge", with("X-Quillmoor-Token", "0123"), COUNT, 403},
      {"the token only as a cookie", "POST", "/bridge",
       [&] {
         // The right token is put under two cookie names, one of them carrying the port. A browser
         // attaches cookies to requests that other sites cause, so a cookie must not count as
         // proof.
         Headers h = without("X-Quillmoor-Token");
         h["Cookie"] = "quillmoor-" + port + "=" + TOKEN + "; token=" + TOKEN;
         return h;
       }(),
       COUNT, 403},
      {"the token only in the address", "POST", std::string("/bridge?token=") + TOKEN, without("X-Quillmoor-Token"),
       COUNT, 403},
      {"foreign Host", "POST", "/bridge", with("Host", "evil.example:" + port), COUNT, 403},
      {"foreign Host, page", "GET", "/", with("Host", "rebind.evil.example"), "", 403},
      {"no Host", "GET", "/", without("Host"), "", 403},
      {"no Origin", "POST", "/bridge", without("Origin"), COUNT, 403},
      {"foreign Origin", "POST", "/bridge", with("Origin", "http://evil.example"), COUNT, 403},
      {"null Origin", "POST", "/bridge", with("Origin", "null"), COUNT, 403},
      {"head over the cap", "POST", "/bridge", with("X-Pad", std::string(1024 * 1024 + 10, 'p')), COUNT, 431},
      {"too many fields", "POST", "/bridge", many_fields, COUNT, 431},
      {"Content-Length body over the cap", "POST", "/bridge", good_headers(), big_args, 413},
      {"chunked body over the cap", "POST", "/bridge", chunked_body, big_args, 413},
      {"nested too deep", "POST", "/bridge", good_headers(), nested(64), 400},
      {"malformed JSON", "POST", "/bridge", good_headers(), R"({"kind":"invoke","command":)", 400},
      {"not a command", "POST", "/bridge", good_headers(), R"({"kind":"window","operation":"close"})", 400},
      {"a dialog", "POST", "/bridge", good_headers(), R"({"kind":"dialog","type":"open"})", 400},
      {"unknown command", "POST", "/bridge", good_headers(), R"({"kind":"invoke","command":"format_disk","args":{}})",
       404},
      {"a command read", "GET", "/bridge", good_headers(), "", 405},
      {"another method", "PUT", "/index.html", good_headers(), "x", 405},
      {"a preflight", "OPTIONS", "/bridge", with("Access-Control-Request-Method", "POST"), "", 405},
      {"traversal", "GET", "/../CMakeLists.txt", good_headers(), "", 404},
      {"encoded traversal", "GET", "/%2e%2e/%2e%2e/etc/passwd", good_headers(), "", 404},
      {"doubled slash", "GET", "//etc/passwd", good_headers(), "", 404},
      {"dotted index", "GET", "/./index.html", good_headers(), "", 404},
      {"folder listing", "GET", "/assets/", good_headers(), "", 404},
  };
  // Each case has a connection of its own, so a refusal that closes the connection does not
  // disturb the next one. The counter is checked inside the loop to name the case that ran
  // something.
  for (const Case& c : cases) {
    const Reply reply = send_raw(port_, request_text(c.method, c.target, c.headers, c.body));
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
    EXPECT_EQ(runs_.load(), 0) << c.what;
    EXPECT_EQ(reply.headers.count(http::field::set_cookie), 0u) << c.what;
  }
  EXPECT_EQ(post(COUNT, without("X-Quillmoor-Token")).body, NO_TOKEN);

  struct Upgrade {
    const char* what;
    Headers headers;
  };
  // Starts from headers that would open the socket and changes one of them, as `with` does for
  // commands.
  auto event_with = [&](const std::string& name, const std::string& value) {
    Headers h = event_headers();
    h[name] = value;
    return h;
  };
  const std::vector<Upgrade> upgrades{
      {"no token subprotocol", event_with("Sec-WebSocket-Protocol", "quillmoor")},
      {"wrong token", event_with("Sec-WebSocket-Protocol", "quillmoor, quillmoor-token." + std::string(64, 'f'))},
      {"the token only as a cookie",
       [&] {
         Headers h = event_with("Sec-WebSocket-Protocol", "quillmoor");
         h["Cookie"] = "quillmoor-" + port + "=" + TOKEN;
         return h;
       }()},
      {"foreign Origin", event_with("Origin", "http://evil.example")},
      {"no Origin",
       [&] {
         Headers h = event_headers();
         h.erase("Origin");
         return h;
       }()},
      {"foreign Host", event_with("Host", "evil.example:" + port)},
  };
  for (const Upgrade& u : upgrades) {
    EventClient client;
    EXPECT_EQ(client.open(port_, u.headers), 403) << u.what;
  }
  // The refused upgrades must leave no entry behind in the host's count of sockets.
  EXPECT_EQ(host_->open_event_sockets(), 0u);

  // The same command with every check met runs, once.
  const Reply reply = post(COUNT, good_headers());
  EXPECT_EQ(reply.status, 200);
  // `n` is the counter after this run, so 1 also shows that none of the refused requests above
  // raised it.
  EXPECT_EQ(Json::parse(reply.body), (Json{{"ok", {{"n", 1}}}}));
}

TEST_F(HttpHostTest, TheCommandGetsTheArgumentsAsPosted) {
  start();
  // Covers what a careless copy would damage: a newline, a quote, a letter outside ASCII, a null
  // and deep nesting. With the message, `args` and the two objects of `nested`, the arrays end 24
  // levels down, which must still be accepted.
  const Json args{
      {"path", "/a\nb/\u00e9\"x"}, {"depth", 6}, {"list", {1, nullptr, "z"}}, {"deep", Json::parse(nested(20))}};
  const Json message{{"kind", "invoke"}, {"command", "echo"}, {"args", args}};
  const Reply reply = post(message.dump(), good_headers());
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(Json::parse(reply.body), (Json{{"ok", args}}));
  EXPECT_EQ(runs_.load(), 1);
}

TEST_F(HttpHostTest, AHugeCookieJarDoesNotLockThePageOut) {
  start();
  // What pages of other ports on 127.0.0.1 may have left in the browser.
  std::string jar;
  // A cookie takes 4008 to 4010 bytes, so the loop ends after 179 of them with 717680 bytes. That
  // is below the head of just over 1 MiB that is refused with 431 above, and far over the 4096
  // allowed for a body: the two limits must stay separate.
  for (int i = 0; jar.size() < 700 * 1024; ++i) jar += "junk" + std::to_string(i) + "=" + std::string(4000, 'j') + "; ";
  const Reply reply = post(COUNT, with("Cookie", jar));
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(runs_.load(), 1);
}

// A body is memory and time: a request that may not send one is refused on
// its head alone, and after the head only a chunk's size line can wait in the
// buffer, never the head's whole allowance.
TEST_F(HttpHostTest, BodiesAreRefusedBeforeTheyAreRead) {
  start();
  const std::string port = std::to_string(port_);
  // A request's head announcing 4000 bytes of body, without the body.
  auto head_only = [](const std::string& method, const std::string& target, const Headers& headers) {
    // The full request is built first so that its length field says 4000, then cut just after the
    // blank line. 4000 is within the cap of 4096, so the refusal cannot be due to the announced
    // size.
    const std::string whole = request_text(method, target, headers, std::string(4000, 'x'));
    return whole.substr(0, whole.find("\r\n\r\n") + 4);
  };
  struct Case {
    const char* what;
    std::string raw;
    int status;
  };
  Headers chunked_head = good_headers();
  chunked_head["Transfer-Encoding"] = "chunked";
  std::string stretched_chunk_line = request_text("POST", "/bridge", chunked_head, "");
  // For an empty body `request_text` still adds the closing zero chunk. It is cut off here, so
  // that the request goes on with the chunk line added next.
  stretched_chunk_line.resize(stretched_chunk_line.find("\r\n\r\n") + 4);
  // The line gives a chunk size of 1 and then a chunk extension of 65536 letters. The head before
  // it passes the checks, so the 400 is about this line.
  stretched_chunk_line += "1;" + std::string(64 * 1024, 'a');  // never ends its line
  const std::vector<Case> cases{
      {"no token", head_only("POST", "/bridge", without("X-Quillmoor-Token")), 403},
      {"foreign Origin", head_only("POST", "/bridge", with("Origin", "http://evil.example")), 403},
      {"foreign Host", head_only("POST", "/bridge", with("Host", "evil.example:" + port)), 403},
      {"a page file", head_only("POST", "/index.html", good_headers()), 404},
      {"a chunk line that never ends", stretched_chunk_line, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The body is never sent: an answer at all shows it was not waited for.
    EXPECT_EQ(send_raw(port_, c.raw).status, c.status);
  }
  EXPECT_EQ(runs_.load(), 0);
}

TEST_F(HttpHostTest, ASecondServerCannotShareThePort) {
  start();
  HttpHostSetup setup;
  setup.assets = &embedded_assets();
  setup.token = TOKEN;
  // The port the running host already holds. `bind` is expected to report the clash as a text and
  // not to fall back to another port.
  setup.port = port_;
  HttpHost second(std::move(setup));
  auto error = second.bind();
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("cannot listen on 127.0.0.1 port " + std::to_string(port_)), std::string::npos) << *error;
}

// Uses no fixture, as `bind` alone is tested and no loop has to run.
TEST(HttpHostBind, APortHeldOnIpv6LoopbackIsNotUsed) {
  asio::io_context io;
  tcp::acceptor squatter(io);
  beast::error_code error;
  squatter.open(tcp::v6(), error);
  // Port 0 lets the system pick a free one, which is read back below. Each step is skipped once an
  // earlier one has failed, so a single check at the end covers all three.
  if (!error) squatter.bind({asio::ip::make_address("::1"), 0}, error);
  if (!error) squatter.listen(16, error);
  if (error) GTEST_SKIP() << "no IPv6 loopback here: " << error.message();
  const int port = squatter.local_endpoint().port();

  HttpHostSetup setup;
  setup.assets = &embedded_assets();
  setup.token = TOKEN;
  setup.port = port;
  HttpHost host(std::move(setup));
  auto refused = host.bind();
  ASSERT_TRUE(refused.has_value());
  EXPECT_NE(refused->find("cannot listen on ::1 port " + std::to_string(port) + " (in use"), std::string::npos)
      << *refused;
}

TEST_F(HttpHostTest, MalformedJsonIsExplained) {
  start();
  const Reply reply = post("{oops", good_headers());
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, "malformed JSON: the request body is not a JSON text\n");
}

TEST_F(HttpHostTest, TheAddressCarriesTheTokenInItsFragment) {
  start();
#ifdef _WIN32
  const std::string paths = "windows";
#else
  const std::string paths = "posix";
#endif
  // A browser does not send the part after # to the server, so the token stays out of the request
  // line. In the query it would not be accepted either, as the refusal cases show.
  EXPECT_EQ(host_->first_address(), origin_ + "/#token=" + TOKEN + "&paths=" + paths);
}

TEST_F(HttpHostTest, PageIsServedWithoutTokenAndCompressedOnlyToBrowsersThatAcceptIt) {
  start();
  const EmbeddedAsset* index = embedded_assets().find("/index.html");
  ASSERT_NE(index, nullptr);
  // Neither token nor Origin: a browser opening the address for the first time has no way to send
  // the token, so the page must load without it. The Host is still checked.
  const Headers page{{"Host", host_header_}};
  const Reply plain = send_raw(port_, request_text("GET", "/", page, ""));
  EXPECT_EQ(plain.status, 200);
  // Beast gives an empty text for a field that is absent, so this passes when no encoding is
  // declared.
  EXPECT_EQ(plain.headers[http::field::content_encoding], "");
  EXPECT_EQ(plain.headers["Content-Security-Policy"], CSP);
  EXPECT_EQ(plain.headers["X-Frame-Options"], "DENY");
  EXPECT_EQ(plain.headers["Referrer-Policy"], "no-referrer");
  EXPECT_EQ(plain.headers["X-Content-Type-Options"], "nosniff");
  EXPECT_EQ(plain.headers[http::field::cache_control], "no-store");
  EXPECT_EQ(plain.headers.count(http::field::set_cookie), 0u);
  // The asset is stored compressed, so the host has to unpack it for this client. If unpacking
  // fails here, `std::get` throws and the test fails.
  EXPECT_EQ(plain.body, std::get<std::string>(decompress_asset(*index)));

  Headers brotli = page;
  brotli["Accept-Encoding"] = "gzip, br";
  const Reply compressed = send_raw(port_, request_text("GET", "/index.html", brotli, ""));
  EXPECT_EQ(compressed.status, 200);
  EXPECT_EQ(compressed.headers[http::field::content_encoding], "br");
  EXPECT_EQ(compressed.headers["Content-Security-Policy"], CSP);
  // The stored bytes are expected as they are, neither unpacked nor compressed again.
  EXPECT_EQ(compressed.body,
            std::string(reinterpret_cast<const char*>(index->compressed.data()), index->compressed.size()));
  EXPECT_EQ(runs_.load(), 0);
}

TEST_F(HttpHostTest, EventsReachEveryOpenPage) {
  start();
  std::vector<std::unique_ptr<EventClient>> pages;
  for (int i = 0; i < 3; ++i) {
    // Held by pointer because a client contains an io_context, which can be neither copied nor
    // moved.
    pages.push_back(std::make_unique<EventClient>());
    ASSERT_EQ(pages.back()->open(port_, event_headers()), 101);
    EXPECT_EQ(pages.back()->protocol(), "quillmoor");
  }
  // What the page sends is read and dropped.
  pages.front()->send("hello");
  EXPECT_EQ(emit(1, Json{{"text", "a\nb"}}).status, 200);
  for (auto& page : pages) {
    // The comparison is on the exact text, so the newline must arrive as the two characters of its
    // JSON escape, and the keys in the order in which `emit` names them.
    EXPECT_EQ(page->next(), std::optional<std::string>(R"({"event":"test:ping","payload":{"text":"a\nb","i":0}})"));
  }
}

TEST_F(HttpHostTest, APageThatSendsTooMuchIsClosed) {
  start();
  EventClient page;
  ASSERT_EQ(page.open(port_, event_headers()), 101);
  page.send(std::string(5000, 'x'));
  // The test emits no event, so what ends this wait is the server closing the socket.
  EXPECT_EQ(page.next(), std::nullopt);
}

TEST_F(HttpHostTest, APageThatDoesNotReadIsCutOffWhileOthersKeepTheirEvents) {
  // One batch is 4 events of 32 KiB, 128 KiB in all and half of this limit, so a page that reads
  // is not cut off. The 400 events come to 12.5 MiB, which the stuck page cannot take in.
  start([](HttpHostSetup& setup) { setup.max_queued_event_bytes = 256 * 1024; });
  // Sent in batches that fit a reading page's queue, each read before the
  // next: far more in all than the stuck page's queue and socket buffers hold.
  constexpr int BATCH = 4;
  // Must be a multiple of BATCH: the loop below counts in batches, and the readers stop at exactly
  // this number.
  constexpr int EVENTS = 400;
  const Json big{{"size", 32 * 1024}};

  EventClient stuck;
  ASSERT_EQ(stuck.open(port_, event_headers()), 101);
  // A small window, so that the stuck page's share of the kernel's buffers
  // is small and its queue fills.
  stuck.raw().set_option(asio::socket_base::receive_buffer_size(4096));
  std::vector<std::unique_ptr<EventClient>> readers;
  // An atomic cannot be moved, which a growing vector needs, so the counters are held by pointer.
  // That also keeps the references taken by the reader threads valid.
  std::vector<std::unique_ptr<std::atomic<int>>> received;
  std::vector<std::thread> reading;
  for (int i = 0; i < 2; ++i) {
    readers.push_back(std::make_unique<EventClient>());
    ASSERT_EQ(readers.back()->open(port_, event_headers()), 101);
    received.push_back(std::make_unique<std::atomic<int>>(0));
  }
  for (std::size_t i = 0; i < readers.size(); ++i) {
    reading.emplace_back([&reader = *readers[i], &count = *received[i]] {
      while (count < EVENTS && reader.next()) ++count;
    });
  }
  // `sent` already includes the batch about to be emitted, so `all_read` waits for the total so
  // far.
  for (int sent = BATCH; sent <= EVENTS; sent += BATCH) {
    ASSERT_EQ(emit(BATCH, big).status, 200);
    const auto until = std::chrono::steady_clock::now() + EVENTUALLY;
    auto all_read = [&] {
      return std::all_of(received.begin(), received.end(), [&](const auto& count) { return *count >= sent; });
    };
    while (!all_read() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(all_read()) << "after " << sent;
  }
  for (auto& thread : reading) thread.join();
  for (auto& count : received) EXPECT_EQ(count->load(), EVENTS);
  // The readers have all their events, so the socket closed is the stuck one.
  EXPECT_EQ(host_->open_event_sockets(), 2u);
}

TEST_F(HttpHostTest, ASlowHeadIsClosedWhileOthersAreServed) {
  // The limit covers the head as a whole. At 100 ms a byte the pauses stay below 300 ms, but a
  // head of over 200 bytes would take more than 20 seconds, so a limit on idle time alone would
  // not end it.
  start([](HttpHostSetup& setup) { setup.head_time = std::chrono::milliseconds(300); });
  asio::io_context io;
  tcp::socket slow = connect_to(io, port_);
  const std::string head = request_text("POST", "/bridge", good_headers(), COUNT);
  std::atomic<bool> cut{false};
  std::thread dribble([&] {
    // One byte at a time, each well within the head's time, the whole never.
    for (char c : head) {
      beast::error_code error;
      asio::write(slow, asio::buffer(&c, 1), error);
      // Writing fails once the server has closed the connection, which ends the thread even before
      // `cut` is set.
      if (error) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (cut) break;
    }
  });
  const Reply other = post(COUNT, good_headers());
  EXPECT_EQ(other.status, 200);
  const Reply slow_reply = read_reply(slow);  // returns once the server closes
  cut = true;
  dribble.join();
  EXPECT_EQ(slow_reply.status, 0);
  // The one run belongs to the other client; the slow request must not have reached its command.
  EXPECT_EQ(runs_.load(), 1);
}

TEST_F(HttpHostTest, TheConnectionCapRefusesEarlyAndRecovers) {
  start([](HttpHostSetup& setup) { setup.max_connections = 4; });
  asio::io_context io;
  std::vector<tcp::socket> idle;
  // Each connection sends a request line and no more, so it stays open waiting for the rest of its
  // head and keeps its place under the cap.
  for (int i = 0; i < 4; ++i) {
    idle.push_back(connect_to(io, port_));
    beast::error_code ignored;
    asio::write(idle.back(), asio::buffer(std::string("GET / HTTP/1.1\r\n")), ignored);
  }
  // Accepted after the four, so refused: closed without an answer.
  EXPECT_EQ(post(COUNT, good_headers()).status, 0);
  EXPECT_EQ(runs_.load(), 0);

  idle.front().close();
  const auto until = std::chrono::steady_clock::now() + EVENTUALLY;
  Reply reply;
  // The host learns of the closed connection a little later, so early attempts may still be
  // refused with status 0. The default Reply has status 0 too, so at least one attempt is made.
  while (reply.status != 200 && std::chrono::steady_clock::now() < until) {
    reply = post(COUNT, good_headers());
    if (reply.status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(reply.status, 200);
}

TEST_F(HttpHostTest, StopEndsTheProcessWhenACommandNeverReturns) {
  std::promise<int> ended;
  start([&ended](HttpHostSetup& setup) {
    setup.stop_within = std::chrono::milliseconds(300);
    // Takes the place of ending the process, which would take the test program along, and records
    // the code it is given.
    setup.end_stuck_process = [&ended](int code) { ended.set_value(code); };
  });
  // TearDown calls `stop(7)` after this test's `stop(5)`, and the loop must still return the first
  // code.
  expected_exit_ = 5;
  // The post blocks until it is answered, so it runs on a thread of its own while this one stops
  // the host.
  auto answer = std::async(std::launch::async,
                           [this] { return post(R"({"kind":"invoke","command":"block","args":{}})", good_headers()); });
  {
    std::unique_lock lock(block_mutex_);
    // Waits until the command is really running. A stop that came earlier could refuse the request
    // before it starts, and no command would be stuck.
    ASSERT_TRUE(block_changed_.wait_for(lock, EVENTUALLY, [this] { return blocked_; }));
  }
  host_->stop(5);
  // The command is still waiting at this point, as `released_` is not set before TearDown. The
  // answer must therefore come from the stop and not from the command.
  const Reply reply = answer.get();
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(reply.body, "the server is stopping\n");
  auto ended_with = ended.get_future();
  ASSERT_EQ(ended_with.wait_for(EVENTUALLY), std::future_status::ready);
  EXPECT_EQ(ended_with.get(), 5);
  // The process would be gone; here the command is let go so the test can end.
}

}  // namespace
}  // namespace quillmoor
