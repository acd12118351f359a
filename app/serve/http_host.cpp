// Ownership and threads: see http_host.hpp. The answer slots are shared
// between the loop thread (which fills them) and the HTTP worker that waits
// on each; the map of slots is guarded by `answers_mutex_`.
#include "app/serve/http_host.hpp"

#include <chrono>
#include <condition_variable>
#include <utility>

#include "app/session/asset_server.hpp"
#include "app/serve/port_claim.hpp"
#include "app/serve/request_checks.hpp"
#include "commands/json.hpp"
#include "wire/wire_contract.hpp"

// The header-only build of the library; the same file builds with mingw.
#include <httplib.h>

namespace quillmoor {

namespace {

// Worker threads per listening address: each open page holds one for its
// event stream and one or two for commands under way.
constexpr std::size_t SERVER_THREADS = 16;
constexpr std::chrono::seconds KEEP_ALIVE_EVERY{15};
constexpr std::string_view STREAM_START = "retry: 1000\n: connected\n\n";
constexpr std::string_view STREAM_KEEP_ALIVE = ": keep-alive\n\n";
// Read by ui/src/host/bridge.ts.
constexpr std::string_view PAGE_ROAD_COOKIE = "quillmoor-road=http";
// Read by ui/src/model/paths.ts: the browser may run on another system than this
// server (through a tunnel), so the page cannot tell this machine's path
// form from its own user agent.
#ifdef _WIN32
constexpr std::string_view PAGE_PATHS_COOKIE = "quillmoor-paths=windows";
#else
constexpr std::string_view PAGE_PATHS_COOKIE = "quillmoor-paths=posix";
#endif

void refuse(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_header("Connection", "close");
  res.set_content(text + "\n", "text/plain; charset=utf-8");
}

std::string with_charset(std::string_view media_type) {
  std::string type(media_type);
  if (type.starts_with("text/")) type += "; charset=utf-8";
  return type;
}

}  // namespace

struct HttpHost::Servers {
  std::vector<std::unique_ptr<httplib::Server>> list;
};

struct HttpHost::AnswerSlot {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<std::string> answer;
  bool abandoned = false;
};

HttpHost::HttpHost(HttpHostSetup setup) : setup_(std::move(setup)), servers_(std::make_unique<Servers>()) {}

HttpHost::~HttpHost() {
  for (auto& server : servers_->list) server->stop();
  for (auto& thread : server_threads_) {
    if (thread.joinable()) thread.join();
  }
}

std::string HttpHost::cookie_name() const { return "quillmoor-" + std::to_string(port_); }

std::string HttpHost::first_address() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + setup_.token;
}

std::optional<std::string> HttpHost::bind() {
  struct Address {
    std::string host;
    bool required;
  };
  std::vector<Address> addresses{{"127.0.0.1", true}, {"::1", false}};
  for (const auto& extra : setup_.extra_addresses) addresses.push_back({extra, true});

  for (const Address& address : addresses) {
    auto server = std::make_unique<httplib::Server>();
    server->new_task_queue = [] { return new httplib::ThreadPool(SERVER_THREADS); };
    server->set_payload_max_length(setup_.max_body_bytes);
    server->set_keep_alive_timeout(2);
    server->set_socket_options([](socket_t socket) { claim_port_alone(static_cast<std::intptr_t>(socket)); });
    bool bound = false;
    if (port_ == 0 && setup_.port == 0) {
      int port = server->bind_to_any_port(address.host);
      bound = port > 0;
      if (bound) port_ = port;
    } else {
      int port = port_ != 0 ? port_ : setup_.port;
      bound = server->bind_to_port(address.host, port);
      if (bound) port_ = port;
    }
    if (!bound) {
      std::string where =
          address.host + (port_ != 0 || setup_.port != 0 ? " port " + std::to_string(port_ != 0 ? port_ : setup_.port)
                                                         : std::string());
      if (address.required) return "cannot listen on " + where + " (in use, or not an address of this machine)";
      bind_notes_.push_back("not listening on " + where + " (no such address here)");
      continue;
    }
    servers_->list.push_back(std::move(server));
  }
  install_routes();
  return std::nullopt;
}

void HttpHost::install_routes() {
  for (auto& owned : servers_->list) {
    httplib::Server& server = *owned;

    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      using Handled = httplib::Server::HandlerResponse;
      res.set_header("Cache-Control", "no-store");
      res.set_header("X-Content-Type-Options", "nosniff");
      res.set_header("Referrer-Policy", "no-referrer");
      res.set_header("X-Frame-Options", "DENY");

      const std::string host = req.get_header_value("Host");
      if (!host_is_allowed(host, setup_.extra_addresses)) {
        refuse(res, 403, "forbidden: the Host header does not name this server");
        return Handled::Handled;
      }
      if (req.has_param("token")) {
        if (req.method != "GET" || !same_secret(req.get_param_value("token"), setup_.token)) {
          refuse(res, 403, "forbidden: wrong token");
          return Handled::Handled;
        }
        // The secret moves from the address into a cookie scripts cannot
        // read and other sites cannot send, and the address is cleaned.
        res.status = 303;
        res.set_header("Location", "/");
        res.set_header("Set-Cookie", cookie_name() + "=" + setup_.token + "; Path=/; HttpOnly; SameSite=Strict");
        // A second cookie with no secret in it, for the page's own script:
        // it tells the page that it came from this server and talks to it
        // over HTTP (a page opened any other way has no host to talk to).
        res.set_header("Set-Cookie", std::string(PAGE_ROAD_COOKIE) + "; Path=/; SameSite=Strict");
        res.set_header("Set-Cookie", std::string(PAGE_PATHS_COOKIE) + "; Path=/; SameSite=Strict");
        return Handled::Handled;
      }
      auto cookie = cookie_value(req.get_header_value("Cookie"), cookie_name());
      if (!cookie || !same_secret(*cookie, setup_.token)) {
        refuse(res, 403, "forbidden: open the address quillmoor-serve printed (it carries the token)");
        return Handled::Handled;
      }
      if (req.method != "GET" && req.method != "HEAD" && !origin_is_own(req.get_header_value("Origin"), host)) {
        refuse(res, 403, "forbidden: the request does not come from this server's page");
        return Handled::Handled;
      }
      return Handled::Unhandled;
    });

    server.Post("/bridge", [this](const httplib::Request& req, httplib::Response& res) {
      Json message = Json::parse(req.body, nullptr, false);
      if (message.is_discarded()) {
        refuse(res, 400, "malformed JSON: the request body is not a JSON text");
        return;
      }
      const Json* kind = message.is_object() && message.contains("kind") ? &message["kind"] : nullptr;
      const Json* command = message.is_object() && message.contains("command") ? &message["command"] : nullptr;
      if (kind == nullptr || *kind != wire::envelope_kind::invoke || command == nullptr || !command->is_string()) {
        refuse(res, 400, R"(malformed message: expected {"kind":"invoke","command":NAME,"args":{...}})");
        return;
      }
      const auto& name = command->get_ref<const std::string&>();
      if (!command_names_.contains(name)) {
        refuse(res, 404, "unknown command: " + json_text(Json(name)));
        return;
      }

      auto slot = std::make_shared<AnswerSlot>();
      const std::uint64_t id = next_id_++;
      {
        std::lock_guard lock(answers_mutex_);
        if (answers_closed_) {
          refuse(res, 503, "the server is stopping");
          return;
        }
        answers_[id] = slot;
      }
      loop_.post([this, id, message = std::move(message), sender = req.get_header_value("Origin")] {
        if (session_) session_->handle(id, message, sender);
      });
      std::unique_lock lock(slot->mutex);
      slot->ready.wait(lock, [&] { return slot->answer.has_value() || slot->abandoned; });
      if (!slot->answer) {
        refuse(res, 503, "the server is stopping");
        return;
      }
      res.set_content(*slot->answer, "application/json");
    });

    server.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
      auto subscriber = events_.subscribe();
      res.set_chunked_content_provider(
          "text/event-stream",
          [subscriber, started = false](std::size_t, httplib::DataSink& sink) mutable {
            if (!started) {
              started = true;
              return sink.write(STREAM_START.data(), STREAM_START.size());
            }
            auto frame = subscriber->next(KEEP_ALIVE_EVERY);
            if (!frame) {
              sink.done();
              return true;
            }
            std::string_view out = frame->empty() ? STREAM_KEEP_ALIVE : std::string_view(*frame);
            return sink.write(out.data(), out.size());
          },
          [this, subscriber](bool) { events_.unsubscribe(subscriber); });
    });

    server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      // Exact lookup in the table: no normalisation, no file system, so no
      // spelling of a path can reach anything else.
      const std::string path = req.path == "/" ? "/index.html" : req.path;
      const EmbeddedAsset* asset = setup_.assets->find(path);
      res.set_header("Vary", "Accept-Encoding");
      if (asset != nullptr && accepts_brotli(req.get_header_value("Accept-Encoding"))) {
        // Stored compressed already: passed through as it is.
        res.set_header("Content-Encoding", "br");
        if (asset->media_type == "text/html") {
          res.set_header("Content-Security-Policy", setup_.content_security_policy);
        }
        res.set_content(std::string(reinterpret_cast<const char*>(asset->compressed.data()), asset->compressed.size()),
                        with_charset(asset->media_type));
        return;
      }
      AssetResponse answer = serve_asset(*setup_.assets, path, setup_.content_security_policy);
      res.status = answer.status;
      for (const auto& [name, value] : answer.headers) {
        if (name != "Cache-Control" && name != "X-Content-Type-Options") res.set_header(name, value);
      }
      res.set_content(std::move(answer.body), with_charset(answer.media_type));
    });
  }
}

int HttpHost::run(PageSessionSetup setup) {
  for (const std::string& name : setup.commands.names()) command_names_.insert(name);
  session_ = std::make_unique<PageSession>(*this, std::move(setup));

  for (auto& server : servers_->list) {
    server_threads_.emplace_back([raw = server.get()] { raw->listen_after_bind(); });
  }
  // The library's stop() does nothing to a server whose accept loop has not
  // begun yet, which would then never end: wait for every loop to run first.
  for (auto& server : servers_->list) {
    for (int tries = 0; tries < 500 && !server->is_running(); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  const int code = loop_.run();

  events_.close_all();
  abandon_answers();
  for (auto& server : servers_->list) server->stop();
  for (auto& thread : server_threads_) thread.join();
  server_threads_.clear();
  session_.reset();
  return code;
}

void HttpHost::stop(int code) { loop_.quit(code); }

void HttpHost::abandon_answers() {
  std::lock_guard lock(answers_mutex_);
  answers_closed_ = true;
  for (auto& [id, slot] : answers_) {
    std::lock_guard own(slot->mutex);
    slot->abandoned = true;
    slot->ready.notify_all();
  }
  answers_.clear();
}

void HttpHost::post_answer(std::uint64_t id, const std::string& answer_json) {
  std::shared_ptr<AnswerSlot> slot;
  {
    std::lock_guard lock(answers_mutex_);
    auto found = answers_.find(id);
    if (found == answers_.end()) return;
    slot = std::move(found->second);
    answers_.erase(found);
  }
  std::lock_guard lock(slot->mutex);
  slot->answer = answer_json;
  slot->ready.notify_all();
}

void HttpHost::post_event(std::string_view event, const std::string& payload_json) {
  events_.publish(event_frame(event, payload_json));
}

void HttpHost::post_to_main(std::function<void()> task) { loop_.post(std::move(task)); }

void HttpHost::exit_with(int code) { stop(code); }

}  // namespace quillmoor
