// Ownership and threads: see http_host.hpp. Inside: the io thread owns `Io`
// (the io context, acceptors, timers and the shared core); the other
// threads reach it only with `asio::post`. The stop watch is a thread of
// `run` that waits, under `stop_mutex_`, for the stop and then for `run` to
// finish, and ends the process when the session outlives the bound.
#include "app/serve/http_host.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <thread>
#include <utility>

#include "app/serve/event_socket.hpp"
#include "app/serve/host_core.hpp"
#include "app/serve/http_connection.hpp"
#include "app/serve/port_claim.hpp"
#include "app/session/end_process.hpp"

namespace quillmoor {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Read by ui/src/model/paths.ts from the address: the browser may run on
// another system than this server (through a tunnel), so the page cannot
// tell this machine's path form from its own user agent.
#ifdef _WIN32
constexpr std::string_view PATH_FORM = "windows";
#else
constexpr std::string_view PATH_FORM = "posix";
#endif

// With port 0, how many ports are tried for one that is free on both
// loopback addresses.
constexpr int PORT_TRIES = 8;
// After a failed accept (out of descriptors), a pause before the next, so
// the failure does not spin the io thread.
constexpr std::chrono::milliseconds ACCEPT_PAUSE{100};
// How long answers to waiting commands may take to leave once stopping.
constexpr std::chrono::milliseconds DRAIN_TIME{500};

enum class BindResult { bound, in_use, absent, failed };

}  // namespace

struct HttpHost::Io {
  explicit Io(const HttpHostSetup& setup) : core(setup) {}

  // Declared first so that it outlives the connections the context's
  // handlers still hold when the context is destroyed.
  HostCore core;
  asio::io_context context{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{context.get_executor()};
  std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
  std::vector<std::unique_ptr<asio::steady_timer>> accept_pauses;
  asio::steady_timer drain_timer{context};

  BindResult listen(const asio::ip::address& address, int port, std::unique_ptr<tcp::acceptor>& out, int& bound_port);
  void accept(std::size_t index);
  void shut_down();
};

BindResult HttpHost::Io::listen(const asio::ip::address& address, int port, std::unique_ptr<tcp::acceptor>& out,
                                int& bound_port) {
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  auto acceptor = std::make_unique<tcp::acceptor>(context);
  boost::system::error_code error;
  acceptor->open(endpoint.protocol(), error);
  auto absent = [&] {
    // WSAEADDRNOTAVAIL and WSAEAFNOSUPPORT on Windows compare equal to these too.
    return error == boost::system::errc::address_not_available ||
           error == boost::system::errc::address_family_not_supported;
  };
  if (error) return absent() ? BindResult::absent : BindResult::failed;
  if (address.is_v6()) acceptor->set_option(asio::ip::v6_only(true), error);
  claim_port_alone(static_cast<std::intptr_t>(acceptor->native_handle()));
  acceptor->bind(endpoint, error);
  if (!error) acceptor->listen(asio::socket_base::max_listen_connections, error);
  // Windows answers a port another socket holds exclusively with "access denied".
  if (error == asio::error::address_in_use || error == asio::error::access_denied) return BindResult::in_use;
  if (error) return absent() ? BindResult::absent : BindResult::failed;
  bound_port = acceptor->local_endpoint(error).port();
  if (error) return BindResult::failed;
  out = std::move(acceptor);
  return BindResult::bound;
}

void HttpHost::Io::accept(std::size_t index) {
  acceptors[index]->async_accept([this, index](boost::system::error_code error, tcp::socket socket) {
    if (core.stopping || error == asio::error::operation_aborted) return;
    if (error) {
      accept_pauses[index]->expires_after(ACCEPT_PAUSE);
      accept_pauses[index]->async_wait([this, index](boost::system::error_code waited) {
        if (!waited && !core.stopping) accept(index);
      });
      return;
    }
    if (core.connections.size() >= core.setup.max_connections) {
      // Refused before anything is read or held for it.
      boost::system::error_code ignored;
      socket.close(ignored);
    } else {
      // Answers and events are written whole: each should leave at once.
      boost::system::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      std::make_shared<HttpConnection>(core, std::move(socket))->start();
    }
    accept(index);
  });
}

void HttpHost::Io::shut_down() {
  if (core.stopping) return;
  core.stopping = true;
  boost::system::error_code ignored;
  for (auto& acceptor : acceptors) acceptor->close(ignored);
  for (auto& pause : accept_pauses) pause->cancel();

  // Waiting commands are told; everything else is closed at once.
  std::unordered_set<Connection*> told;
  auto waiting = std::move(core.waiting);
  core.waiting.clear();
  for (auto& [id, connection] : waiting) {
    told.insert(connection.get());
    connection->answer(503, "the server is stopping", "text/plain; charset=utf-8");
  }
  const std::unordered_set<Connection*> open = core.connections;
  for (Connection* connection : open) {
    if (!told.contains(connection)) connection->close_now();
  }
  work.reset();
  if (core.connections.empty()) return;
  core.drained = [this] { drain_timer.cancel(); };
  drain_timer.expires_after(DRAIN_TIME);
  drain_timer.async_wait([this](boost::system::error_code) {
    // Whoever is still there (a client not reading its answer) is cut off.
    const std::unordered_set<Connection*> left = core.connections;
    for (Connection* connection : left) connection->close_now();
    context.stop();
  });
}

HttpHost::HttpHost(HttpHostSetup setup) : setup_(std::move(setup)), io_(std::make_unique<Io>(setup_)) {}

HttpHost::~HttpHost() {
  // The acceptors and timers go before the context; the context before the
  // core its handlers' connections point to (the order of `Io`).
  io_->core.drained = nullptr;
  io_->core.waiting.clear();
  io_->acceptors.clear();
  io_.reset();
}

std::string HttpHost::first_address() const {
  std::string address = "http://127.0.0.1:" + std::to_string(port_) + "/#token=" + setup_.token + "&paths=";
  address += PATH_FORM;
  return address;
}

std::optional<std::string> HttpHost::bind() {
  auto cannot = [](const std::string& host, int port) {
    return "cannot listen on " + host + " port " + std::to_string(port) +
           " (in use, or not an address of this machine)";
  };
  const auto ipv4 = asio::ip::make_address_v4("127.0.0.1");
  const auto ipv6 = asio::ip::make_address_v6("::1");

  // 127.0.0.1 and ::1 on one port: a browser asked for localhost may try
  // either, and must not find another program on the one left free.
  bool ipv6_absent = false;
  for (int attempt = 0;; ++attempt) {
    std::unique_ptr<tcp::acceptor> first;
    std::unique_ptr<tcp::acceptor> second;
    int port = 0;
    const BindResult v4 = io_->listen(ipv4, setup_.port, first, port);
    if (v4 != BindResult::bound) return cannot("127.0.0.1", setup_.port);
    int same_port = 0;
    const BindResult v6 = io_->listen(ipv6, port, second, same_port);
    if (v6 == BindResult::in_use && setup_.port == 0 && attempt + 1 < PORT_TRIES) continue;
    if (v6 == BindResult::absent) {
      ipv6_absent = true;
    } else if (v6 != BindResult::bound) {
      return cannot("::1", port);
    }
    port_ = port;
    io_->acceptors.push_back(std::move(first));
    if (second) io_->acceptors.push_back(std::move(second));
    break;
  }
  if (ipv6_absent) {
    io_->core.ipv6_loopback = false;
    bind_notes_.push_back("not listening on ::1 port " + std::to_string(port_) +
                          " (this machine has no IPv6 loopback); localhost is refused, use 127.0.0.1");
  }
  for (const std::string& extra : setup_.extra_addresses) {
    boost::system::error_code error;
    const asio::ip::address address = asio::ip::make_address(extra, error);
    std::unique_ptr<tcp::acceptor> acceptor;
    int bound_port = 0;
    if (error || io_->listen(address, port_, acceptor, bound_port) != BindResult::bound) {
      io_->acceptors.clear();
      return cannot(extra, port_);
    }
    io_->acceptors.push_back(std::move(acceptor));
  }
  return std::nullopt;
}

int HttpHost::run(PageSessionSetup setup) {
  HostCore& core = io_->core;
  for (const std::string& name : setup.commands.names()) core.command_names.insert(name);
  session_ = std::make_unique<PageSession>(*this, std::move(setup));
  core.submit = [this](std::uint64_t id, Json message, std::string origin) {
    loop_.post([this, id, message = std::move(message), origin = std::move(origin)] {
      if (session_) session_->handle(id, message, origin);
    });
  };
  for (std::size_t i = 0; i < io_->acceptors.size(); ++i) {
    io_->accept_pauses.push_back(std::make_unique<asio::steady_timer>(io_->context));
  }
  for (std::size_t i = 0; i < io_->acceptors.size(); ++i) io_->accept(i);

  std::thread watch([this] { watch_stop(); });
  std::thread io_thread([this] { io_->context.run(); });
  const int code = loop_.run();

  // The loop ends only through `stop`, which has told the io thread too.
  io_thread.join();
  session_.reset();
  {
    std::lock_guard lock(stop_mutex_);
    run_done_ = true;
  }
  stop_changed_.notify_all();
  watch.join();
  return code;
}

void HttpHost::watch_stop() {
  std::unique_lock lock(stop_mutex_);
  stop_changed_.wait(lock, [this] { return run_done_ || stop_code_.has_value(); });
  if (run_done_) return;
  if (stop_changed_.wait_until(lock, stop_time_ + setup_.stop_within, [this] { return run_done_; })) return;
  // A command blocked in the system (an open() of a FIFO) holds the
  // session's teardown: the user asked to stop, so the process ends.
  const int code = *stop_code_;
  lock.unlock();
  if (setup_.end_stuck_process) {
    setup_.end_stuck_process(code);
  } else {
    end_process(code);
  }
}

void HttpHost::stop(int code) {
  {
    std::lock_guard lock(stop_mutex_);
    if (stop_code_) return;
    stop_code_ = code;
    stop_time_ = std::chrono::steady_clock::now();
  }
  stop_changed_.notify_all();
  loop_.quit(code);
  asio::post(io_->context, [io = io_.get()] { io->shut_down(); });
}

std::size_t HttpHost::open_event_sockets() const { return io_->core.event_socket_count.load(); }

void HttpHost::post_answer(std::uint64_t id, const std::string& answer_json) {
  asio::post(io_->context, [core = &io_->core, id, answer = answer_json]() mutable {
    auto found = core->waiting.find(id);
    if (found == core->waiting.end()) return;
    auto connection = std::move(found->second);
    core->waiting.erase(found);
    connection->answer(200, std::move(answer), "application/json");
  });
}

void HttpHost::post_event(std::string_view event, const std::string& payload_json) {
  auto message = std::make_shared<const std::string>(event_message(event, payload_json));
  asio::post(io_->context, [core = &io_->core, message = std::move(message)] { publish_event(*core, message); });
}

void HttpHost::post_to_main(std::function<void()> task) { loop_.post(std::move(task)); }

void HttpHost::exit_with(int code) { stop(code); }

}  // namespace quillmoor
