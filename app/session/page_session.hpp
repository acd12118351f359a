#pragma once
// The portable half of every host of the page: everything between a parsed
// page message and the commands, whatever shows the page. A host supplies
// what every host has through `PageHost` (answer, event, the loop, exit) and
// whichever optional services it has (`PageServices`); it hands each page
// message, its envelope already taken apart, to `PageSession::handle`. The
// webview hosts' text framing lives in page_channel.hpp; the browser host
// parses its HTTP bodies itself.
//
// Ownership: the host owns its `PageSession`; the session owns the async
// runtime (inside its dispatcher), the dispatcher and the bridge router, and
// makes the event channel (`HostEvents`, shared with scan threads, which may
// keep it past the session). The session holds a reference to the host and
// pointers to its services, all of which must outlive it; destroying the
// session joins the runtime's workers.
//
// Threads: construction, `handle`, `notify`, `page_gone` and destruction
// happen on the event-loop thread. Other threads reach the loop only through
// the event channel, whose road to the host is cut under a lock before the
// session ends.
//
// Whether the page is still there is known in one place, the event channel:
// `page_gone` detaches the host from it, and every answer (even a dialog's,
// arriving later), event and exit request checks it there.
//
// Order: the page sees a command's answer before any event the command set
// off. Answers from the event loop go to the page at once, while events are
// always queued through `post_to_main`, even when emitted on the loop thread;
// an async command's answer joins the events' queue at the moment its worker
// ends.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/session/app_config.hpp"
#include "app/session/bridge_router.hpp"
#include "app/session/host_events.hpp"
#include "app/session/page_host.hpp"
#include "commands/command_table.hpp"

namespace quillmoor {

class AppState;

// The session's setup. `services` says which of the optional services the
// host has; a message needing one it lacks is refused as not allowed.
struct PageSessionSetup {
  std::shared_ptr<AppState> state;
  CommandTable commands;
  // The program's arguments after its name, for `initial_path`.
  std::vector<std::string> arguments;
  HostPermissions permissions;
  // The label of the window showing the page; permissions are per label.
  std::string window_label;
  // Only pages whose address starts with this may talk to the host.
  std::string origin;
  PageServices services;
  // Run once, on the thread that hands the session the page's messages, when
  // the app's own page first speaks: it has loaded and runs its script.
  std::function<void()> first_heard;
};

// The setup of the page of the main window `config` describes: a fresh
// application state, `commands`, the program's `arguments`, the window's
// permissions and label. Every host starts its session from this.
PageSessionSetup main_window_session(const AppConfig& config, CommandTable commands, std::vector<std::string> arguments,
                                     std::string origin, PageServices services);

class PageSession final {
 public:
  PageSession(PageHost& host, PageSessionSetup setup);
  PageSession(const PageSession&) = delete;
  PageSession& operator=(const PageSession&) = delete;
  ~PageSession();

  // One message the page posted (the JSON of the bridge's wire format), the
  // id its answer goes back under and the address of the page that sent it.
  void handle(std::uint64_t id, const Json& message, std::string_view sender);

  // An event the host itself raises on the loop thread (the window resized),
  // delivered at once.
  void notify(std::string_view event, const Json& payload);

  // The page is gone for good (its window destroyed): later answers and
  // events are dropped.
  void page_gone();

  // The event outlet commands and scans use.
  std::shared_ptr<HostEvents> events() const { return events_; }

 private:
  std::string origin_;
  std::function<void()> first_heard_;
  std::shared_ptr<HostEvents> events_;
  std::unique_ptr<BridgeRouter> router_;
};

// The webview hosts' framing ("<id>\n<JSON text>", page_channel.hpp): hands
// one posted text to `session`, the id taken off and the rest parsed (text
// that is not JSON reaches the session as such and is answered as
// malformed). Text without an id is dropped: there is nothing to answer.
void deliver_page_post(PageSession& session, std::string_view text, std::string_view sender);

}  // namespace quillmoor
