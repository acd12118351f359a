#pragma once
// The page session's host for an ordinary browser: an HTTP server on
// loopback that serves the embedded page, takes the page's commands as POST
// requests with JSON bodies (answered with the command's JSON), and sends
// application-wide events to every open page over a WebSocket each. There
// is no window, no native dialog and no URL opener, so the session gets none
// of those services and refuses what would need them: the page draws its
// own folder field and confirmation when it runs in a browser, and the
// browser opens links itself. Only invoke messages pass the server anyway.
//
// Every request passes, in order: bounds on its head (size, field count,
// time) and body; the Host header names this server (DNS rebinding); for
// the command and event addresses, the run's secret (the X-Quillmoor-Token
// header, or the event socket's offered subprotocol); for anything but
// GET/HEAD, an Origin that is this server's own; then a well-formed body,
// not nested too deep, naming a known command. Any refusal answers before
// the session sees anything. The page's files need no secret: they hold
// none, and the page must load before it can read the secret from its
// address's fragment. No cookie is read or set.
//
// Ownership: the host owns the io context (its acceptors, connections and
// timers), the task loop and, while `run` runs, the page session
// (destroyed before `run` returns, so before the host).
//
// Threads: `bind`, `run` and the destructor on one thread, which becomes the
// task-loop thread inside `run`; the session and every PageHost call but
// `post_to_main` live there. One io thread (started and joined by `run`)
// owns every socket: it reads requests, checks them, posts each command to
// the loop and writes the answers and events the loop posts back to it.
// `stop`, `post_to_main` and the counters are safe from any thread.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/session/asset_table.hpp"
#include "app/session/page_session.hpp"
#include "app/serve/task_loop.hpp"

namespace quillmoor {

// The server's bounds: every one holds against a local user who connects
// and misbehaves on purpose. Tests set small ones.
struct HttpHostSetup {
  const AssetTable* assets = nullptr;
  std::string content_security_policy;
  // The run's secret (random_token()).
  std::string token;
  int port = 0;  // 0: any free port
  // Listened on besides 127.0.0.1 and ::1, and accepted as Host names.
  std::vector<std::string> extra_addresses;

  // A request head larger (431) than a browser's whole cookie jar for
  // 127.0.0.1, which pages of other ports may have filled: it must not lock
  // the page out.
  std::size_t max_head_bytes = 1024 * 1024;
  std::size_t max_head_fields = 200;  // 431 past it
  // What unfinished request heads may hold across all connections; the
  // connection whose head would pass it is closed.
  std::size_t head_bytes_budget = 32 * 1024 * 1024;
  // For a whole request head from the end of the previous request (or the
  // connection's start); an idle connection is closed after it too. Bodies
  // and answers are written within the same time.
  std::chrono::milliseconds head_time{10'000};
  std::size_t max_body_bytes = 64 * 1024;  // 413, whatever the transfer encoding
  std::size_t max_json_depth = 64;         // 400
  // Connections past it are closed as soon as they are accepted.
  std::size_t max_connections = 1024;
  // A message from the page on its event socket (ignored); larger ones close it.
  std::size_t max_page_message_bytes = 4096;
  // Events waiting for one page that does not read; past either bound its
  // event socket is closed.
  std::size_t max_queued_events = 4096;
  std::size_t max_queued_event_bytes = 8 * 1024 * 1024;
  std::chrono::milliseconds ping_every{15'000};
  // From `stop` to the end of `run`; when the session cannot be torn down
  // in that time (a command blocked in the system), `end_stuck_process`
  // ends the process with the stop's code instead.
  std::chrono::milliseconds stop_within{2'000};
  std::function<void(int code)> end_stuck_process;  // default: end_process
};

class HttpHost final : public PageHost {
 public:
  // What the senders this host hands the session start with: every one has
  // passed the check that the request's Origin is this server's own.
  static constexpr std::string_view PAGE_ORIGIN = "http://";

  explicit HttpHost(HttpHostSetup setup);
  HttpHost(const HttpHost&) = delete;
  HttpHost& operator=(const HttpHost&) = delete;
  ~HttpHost() override;

  // Binds 127.0.0.1, ::1 and the extra addresses, all on one port. ::1 is
  // left out, with a note, only where the machine has no IPv6 loopback; a
  // port held there by another program fails like one held on 127.0.0.1
  // (with port 0 another port is tried). The error text when the port or an
  // explicitly asked address cannot be bound.
  std::optional<std::string> bind();
  int port() const { return port_; }
  // Notes for the user about addresses left out while binding.
  const std::vector<std::string>& bind_notes() const { return bind_notes_; }
  // The address to open: the token and the server's path form ride in the
  // fragment, which the browser never sends to any server.
  std::string first_address() const;

  // Starts serving, builds the session from `setup` (its commands decide
  // which names the server accepts; its origin should be `PAGE_ORIGIN`) and
  // runs the loop until `stop` or the session asks to exit; closes every
  // connection and ends the session before returning the exit code.
  int run(PageSessionSetup setup);
  // Any thread; the first code wins.
  void stop(int code);

  // How many pages hold an open event socket now. Any thread.
  std::size_t open_event_sockets() const;

  // PageHost
  void post_answer(std::uint64_t id, const std::string& answer_json) override;
  void post_event(std::string_view event, const std::string& payload_json) override;
  void post_to_main(std::function<void()> task) override;
  void exit_with(int code) override;

  struct Io;

 private:
  void watch_stop();

  HttpHostSetup setup_;
  int port_ = 0;
  std::vector<std::string> bind_notes_;
  std::unique_ptr<Io> io_;
  TaskLoop loop_;
  std::unique_ptr<PageSession> session_;  // loop thread only, while `run` runs

  // The stop's code and time, for the watch that ends a stuck process.
  std::mutex stop_mutex_;
  std::condition_variable stop_changed_;
  std::optional<int> stop_code_;
  std::chrono::steady_clock::time_point stop_time_;
  bool run_done_ = false;
};

}  // namespace quillmoor
