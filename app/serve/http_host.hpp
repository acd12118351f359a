#pragma once
// The page session's host for an ordinary browser: an HTTP server on
// loopback that serves the embedded page, takes the page's commands as POST
// requests with JSON bodies (answered with the command's JSON), and streams
// application-wide events to every open page as Server-Sent Events. There
// is no window, no native dialog and no URL opener, so the session gets none
// of those services and refuses what would need them: the page draws its
// own folder field and confirmation when it runs in a browser, and the
// browser opens links itself. Only invoke messages pass the server anyway.
//
// Every request passes, in order: the Host header names this server (DNS
// rebinding); the run's secret, either as `?token=` on the first visit
// (answered with an HttpOnly, SameSite=Strict cookie and a redirect to the
// clean address) or as that cookie; for POST, an Origin that is this
// server's own; then a bounded, well-formed body naming a known command.
// Any refusal answers before the session sees anything.
//
// Ownership: the host owns its HTTP servers (one per listening address),
// their threads, the event stream, the task loop and, while `run` runs, the
// page session (destroyed before `run` returns, so before the host).
//
// Threads: `bind`, `run` and the destructor on one thread, which becomes the
// event-loop thread inside `run`; the session and every PageHost call but
// `post_to_main` live there. The servers' worker threads handle requests:
// they parse the body once, read the answer slots and the event stream (both
// locked) and post the parsed message to the loop; they never touch the
// session. `stop` and `post_to_main` are called from any thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/session/asset_table.hpp"
#include "app/session/page_session.hpp"
#include "app/serve/event_stream.hpp"
#include "app/serve/task_loop.hpp"

namespace quillmoor {

struct HttpHostSetup {
  const AssetTable* assets = nullptr;
  std::string content_security_policy;
  // The run's secret (random_token()).
  std::string token;
  int port = 0;  // 0: any free port
  // Listened on besides 127.0.0.1 and ::1, and accepted as Host names.
  std::vector<std::string> extra_addresses;
  std::size_t max_body_bytes = 64 * 1024;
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

  // Binds 127.0.0.1, ::1 (skipped with a note when the machine has no IPv6
  // loopback) and the extra addresses, all on one port. The error text when
  // the port or an explicitly asked address cannot be bound.
  std::optional<std::string> bind();
  int port() const { return port_; }
  // Notes for the user about addresses left out while binding.
  const std::vector<std::string>& bind_notes() const { return bind_notes_; }
  // The address to open, with the token.
  std::string first_address() const;

  // Starts the servers, builds the session from `setup` (its commands
  // decide which names the server accepts; its origin should be
  // `PAGE_ORIGIN`) and runs the loop until `stop` or the session asks to
  // exit; stops the servers and ends the session before returning the exit
  // code.
  int run(PageSessionSetup setup);
  void stop(int code);

  // How many pages hold an event stream now.
  std::size_t open_event_streams() const { return events_.subscriber_count(); }

  // The name of the session cookie (per port, so two servers on one
  // machine keep their own).
  std::string cookie_name() const;

  // PageHost
  void post_answer(std::uint64_t id, const std::string& answer_json) override;
  void post_event(std::string_view event, const std::string& payload_json) override;
  void post_to_main(std::function<void()> task) override;
  void exit_with(int code) override;

  struct Servers;
  struct AnswerSlot;

 private:
  void install_routes();
  void abandon_answers();

  HttpHostSetup setup_;
  int port_ = 0;
  std::vector<std::string> bind_notes_;
  std::unique_ptr<Servers> servers_;
  std::vector<std::thread> server_threads_;
  TaskLoop loop_;
  EventStream events_;
  // Names of the commands the session serves; fixed before the servers start.
  std::set<std::string, std::less<>> command_names_;

  std::mutex answers_mutex_;
  std::map<std::uint64_t, std::shared_ptr<AnswerSlot>> answers_;
  bool answers_closed_ = false;
  std::atomic<std::uint64_t> next_id_{1};

  std::unique_ptr<PageSession> session_;  // loop thread only, while `run` runs
};

}  // namespace quillmoor
