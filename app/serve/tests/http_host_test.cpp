// The browser host in-process on loopback, with a command table whose every
// command counts its runs: each refused request must be refused with its
// status and leave the count at zero.
//
// Threads: the host's loop runs on a thread of the fixture, joined in
// TearDown; requests are made from the test thread (and, for the event
// stream, one reader thread joined in its test).
#include "app/serve/http_host.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/session/asset_table.hpp"
#include "commands/json.hpp"

namespace quillmoor {
namespace {

constexpr const char* TOKEN = "0123456789abcdef0123456789abcdef";
constexpr const char* CSP = "default-src 'self'";

class HttpHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HttpHostSetup setup;
    setup.assets = &embedded_assets();
    setup.content_security_policy = CSP;
    setup.token = TOKEN;
    setup.max_body_bytes = 4096;
    host_ = std::make_unique<HttpHost>(std::move(setup));
    ASSERT_EQ(host_->bind(), std::nullopt);

    CommandTable table;
    table.add({"count", CommandThread::event_loop, [this](const CommandContext&, const Json&) -> CommandOutcome {
                 return Json{{"n", ++runs_}};
               }});
    table.add(
        {"emit", CommandThread::async_runtime, [this](const CommandContext& context, const Json&) -> CommandOutcome {
           ++runs_;
           context.app->emit("test:ping", Json{{"text", "a\nb"}});
           return Json(nullptr);
         }});
    table.add({"echo", CommandThread::event_loop, [this](const CommandContext&, const Json& args) -> CommandOutcome {
                 ++runs_;
                 return args;
               }});
    PageSessionSetup session;
    session.state = nullptr;
    session.commands = std::move(table);
    session.origin = std::string(HttpHost::PAGE_ORIGIN);
    loop_ =
        std::thread([this, session = std::move(session)]() mutable { exit_code_ = host_->run(std::move(session)); });
    host_header_ = "127.0.0.1:" + std::to_string(host_->port());
    origin_ = "http://" + host_header_;
    cookie_ = host_->cookie_name() + "=" + TOKEN;
  }

  void TearDown() override {
    host_->stop(7);
    if (loop_.joinable()) loop_.join();
    EXPECT_EQ(exit_code_, 7);
  }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", host_->port());
    c.set_read_timeout(10, 0);
    return c;
  }

  // A request that passes every check, to change one thing at a time.
  httplib::Headers good_headers() const { return {{"Host", host_header_}, {"Cookie", cookie_}, {"Origin", origin_}}; }

  std::unique_ptr<HttpHost> host_;
  std::thread loop_;
  int exit_code_ = -1;
  std::atomic<int> runs_{0};
  std::string host_header_;
  std::string origin_;
  std::string cookie_;
};

const std::string COUNT = R"({"kind":"invoke","command":"count","args":{}})";

TEST_F(HttpHostTest, RefusedRequestsRunNothing) {
  struct Case {
    const char* what;
    std::string method;
    std::string path;
    httplib::Headers headers;
    std::string body;
    int status;
  };
  auto without = [&](const std::string& name) {
    httplib::Headers h = good_headers();
    h.erase(name);
    return h;
  };
  auto with = [&](const std::string& name, const std::string& value) {
    httplib::Headers h = good_headers();
    h.erase(name);
    h.emplace(name, value);
    return h;
  };
  const std::string wrong_cookie = host_->cookie_name() + "=" + std::string(32, '0');
  const std::vector<Case> cases{
      {"no token", "GET", "/", without("Cookie"), "", 403},
      {"no token, command", "POST", "/bridge", without("Cookie"), COUNT, 403},
      {"no token, events", "GET", "/events", without("Cookie"), "", 403},
      {"wrong token", "GET", std::string("/?token=") + std::string(32, '0'), without("Cookie"), "", 403},
      {"short token", "GET", "/?token=0123", without("Cookie"), "", 403},
      {"wrong cookie", "POST", "/bridge", with("Cookie", wrong_cookie), COUNT, 403},
      {"another port's cookie", "POST", "/bridge", with("Cookie", std::string("quillmoor-1=") + TOKEN), COUNT, 403},
      {"token on a command", "POST", std::string("/bridge?token=") + TOKEN, without("Cookie"), COUNT, 403},
      {"foreign Host", "POST", "/bridge", with("Host", "evil.example:" + std::to_string(host_->port())), COUNT, 403},
      {"foreign Host with the token", "GET", std::string("/?token=") + TOKEN, with("Host", "evil.example"), "", 403},
      {"foreign Host, page", "GET", "/", with("Host", "rebind.evil.example"), "", 403},
      {"no Origin", "POST", "/bridge", without("Origin"), COUNT, 403},
      {"foreign Origin", "POST", "/bridge", with("Origin", "http://evil.example"), COUNT, 403},
      {"null Origin", "POST", "/bridge", with("Origin", "null"), COUNT, 403},
      {"oversized body", "POST", "/bridge", good_headers(),
       R"({"kind":"invoke","command":"count","args":{"pad":")" + std::string(8000, 'x') + "\"}}", 413},
      {"malformed JSON", "POST", "/bridge", good_headers(), R"({"kind":"invoke","command":)", 400},
      {"not a command", "POST", "/bridge", good_headers(), R"({"kind":"window","operation":"close"})", 400},
      {"a dialog", "POST", "/bridge", good_headers(), R"({"kind":"dialog","type":"open"})", 400},
      {"unknown command", "POST", "/bridge", good_headers(), R"({"kind":"invoke","command":"format_disk","args":{}})",
       404},
      {"traversal", "GET", "/../CMakeLists.txt", good_headers(), "", 404},
      {"encoded traversal", "GET", "/%2e%2e/%2e%2e/etc/passwd", good_headers(), "", 404},
      {"doubled slash", "GET", "//etc/passwd", good_headers(), "", 404},
      {"dotted index", "GET", "/./index.html", good_headers(), "", 404},
      {"folder listing", "GET", "/assets/", good_headers(), "", 404},
  };
  for (const Case& c : cases) {
    auto cli = client();
    httplib::Result result =
        c.method == "GET" ? cli.Get(c.path, c.headers) : cli.Post(c.path, c.headers, c.body, "application/json");
    ASSERT_TRUE(result) << c.what << ": " << httplib::to_string(result.error());
    EXPECT_EQ(result->status, c.status) << c.what << ": " << result->body;
    EXPECT_EQ(runs_.load(), 0) << c.what;
  }
  // The same command with every check met runs, once.
  auto result = client().Post("/bridge", good_headers(), COUNT, "application/json");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(Json::parse(result->body), (Json{{"ok", {{"n", 1}}}}));
}

TEST_F(HttpHostTest, TheCommandGetsTheArgumentsAsPosted) {
  const Json args{{"path", "/a\nb/\u00e9\"x"}, {"depth", 6}, {"list", {1, nullptr, "z"}}};
  const Json message{{"kind", "invoke"}, {"command", "echo"}, {"args", args}};
  auto result = client().Post("/bridge", good_headers(), message.dump(), "application/json");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(Json::parse(result->body), (Json{{"ok", args}}));
  EXPECT_EQ(runs_.load(), 1);
}

TEST_F(HttpHostTest, ASecondServerCannotShareThePort) {
  HttpHostSetup setup;
  setup.assets = &embedded_assets();
  setup.token = TOKEN;
  setup.port = host_->port();
  HttpHost second(std::move(setup));
  auto error = second.bind();
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("cannot listen on 127.0.0.1 port " + std::to_string(host_->port())), std::string::npos)
      << *error;
}

TEST_F(HttpHostTest, MalformedJsonIsExplained) {
  auto result = client().Post("/bridge", good_headers(), "{oops", "application/json");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 400);
  EXPECT_EQ(result->body, "malformed JSON: the request body is not a JSON text\n");
}

TEST_F(HttpHostTest, TheTokenBecomesACookieAndACleanAddress) {
  auto result = client().Get(std::string("/?token=") + TOKEN, {{"Host", host_header_}});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 303);
  EXPECT_EQ(result->get_header_value("Location"), "/");
  ASSERT_EQ(result->get_header_value_count("Set-Cookie"), 3u);
  EXPECT_EQ(result->get_header_value("Set-Cookie", 0), cookie_ + "; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_EQ(result->get_header_value("Set-Cookie", 1), "quillmoor-road=http; Path=/; SameSite=Strict");
#ifdef _WIN32
  EXPECT_EQ(result->get_header_value("Set-Cookie", 2), "quillmoor-paths=windows; Path=/; SameSite=Strict");
#else
  EXPECT_EQ(result->get_header_value("Set-Cookie", 2), "quillmoor-paths=posix; Path=/; SameSite=Strict");
#endif
  EXPECT_EQ(runs_.load(), 0);
}

TEST_F(HttpHostTest, PageIsServedCompressedOnlyToBrowsersThatAcceptIt) {
  const EmbeddedAsset* index = embedded_assets().find("/index.html");
  ASSERT_NE(index, nullptr);
  auto plain = client().Get("/", good_headers());
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 200);
  EXPECT_EQ(plain->get_header_value("Content-Encoding"), "");
  EXPECT_EQ(plain->get_header_value("Content-Security-Policy"), CSP);
  EXPECT_EQ(plain->body, std::get<std::string>(decompress_asset(*index)));

  auto headers = good_headers();
  headers.emplace("Accept-Encoding", "gzip, br");
  auto cli = client();
  cli.set_decompress(false);  // the bytes as sent
  auto compressed = cli.Get("/index.html", headers);
  ASSERT_TRUE(compressed);
  EXPECT_EQ(compressed->status, 200);
  EXPECT_EQ(compressed->get_header_value("Content-Encoding"), "br");
  EXPECT_EQ(compressed->get_header_value("Content-Security-Policy"), CSP);
  EXPECT_EQ(compressed->body,
            std::string(reinterpret_cast<const char*>(index->compressed.data()), index->compressed.size()));
}

TEST_F(HttpHostTest, EventsReachEveryOpenPage) {
  std::atomic<int> readers_done{0};
  std::vector<std::string> received(2);
  std::vector<std::thread> readers;
  for (int i = 0; i < 2; ++i) {
    readers.emplace_back([&, i] {
      auto cli = client();
      cli.Get("/events", good_headers(), [&](const char* data, std::size_t size) {
        received[static_cast<std::size_t>(i)].append(data, size);
        return received[static_cast<std::size_t>(i)].find("test:ping") == std::string::npos;
      });
      ++readers_done;
    });
  }
  // Both streams open before the event is raised.
  for (int tries = 0; tries < 200 && host_->open_event_streams() < 2; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto result =
      client().Post("/bridge", good_headers(), R"({"kind":"invoke","command":"emit","args":{}})", "application/json");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  for (auto& reader : readers) reader.join();
  for (const std::string& text : received) {
    EXPECT_NE(text.find(R"(data: {"event":"test:ping","payload":{"text":"a\nb"}})"
                        "\n\n"),
              std::string::npos)
        << text;
  }
}

}  // namespace
}  // namespace quillmoor
