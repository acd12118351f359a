#pragma once
// The portable half of a window host: everything between the page's posted
// text and the commands, whatever toolkit shows the page. A host (GTK today,
// others later) supplies only toolkit primitives through `PageHost` and
// hands every page message to `PageSession::on_page_message`; answers and
// events come back as scripts through `PageHost::post_to_page`.
//
// Ownership: the host owns its `PageSession`; the session owns the async
// runtime (inside its dispatcher), the dispatcher, the bridge router and the
// event channel (`HostEvents`, shared with scan threads, which may keep it
// past the session). The session holds a reference to the host and must be
// destroyed before it; destroying the session joins the runtime's workers.
//
// Threads: construction, `on_page_message`, `notify`, `page_gone`,
// destruction and every `PageHost` call except `post_to_main` happen on the
// event-loop thread. `post_to_main` is called from any thread (scan threads,
// async workers) through the event channel, and never once the session is
// destroyed: the channel's road to the host is cut under a lock first.
//
// Order: the page sees a command's answer before any event the command set
// off. Answers from the event loop are posted to the page at once, while
// events are always queued through `post_to_main`, even when emitted on the
// loop thread; an async command's answer joins the events' queue at the
// moment its worker ends.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/session/app_config.hpp"
#include "app/session/bridge_router.hpp"
#include "app/session/host_events.hpp"
#include "app/session/native_dialogs.hpp"
#include "app/session/page_channel.hpp"
#include "app/session/url_opener.hpp"
#include "app/session/window_ops.hpp"
#include "commands/command_table.hpp"

namespace quillmoor {

class AppState;

// What a toolkit gives the session.
class PageHost : public WindowOps, public NativeDialogs, public UrlOpener {
 public:
  // Runs `script` in the page; scripts run in the order they are posted.
  virtual void post_to_page(const std::string& script) = 0;
  // The answer to the page's message `id` and an application-wide event, as
  // JSON texts. A host that runs scripts in its page keeps these, which post
  // them as scripts; a host that carries them otherwise (HTTP) overrides them.
  virtual void post_answer(std::uint64_t id, const std::string& answer_json) {
    post_to_page(answer_script(id, answer_json));
  }
  virtual void post_event(std::string_view event, const std::string& payload_json) {
    post_to_page(event_script(event, payload_json));
  }
  // Queues `task` on the event loop; never runs it in place. Any thread.
  virtual void post_to_main(std::function<void()> task) = 0;
  // Ends the event loop with `code`.
  virtual void exit_with(int code) = 0;
};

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
};

class PageSession final : public HostEvents::Target {
 public:
  PageSession(PageHost& host, PageSessionSetup setup);
  PageSession(const PageSession&) = delete;
  PageSession& operator=(const PageSession&) = delete;
  ~PageSession() override;

  // One message the page posted ("<id>\n<JSON>") and the address of the page
  // that posted it. Text without an id is dropped: there is nothing to
  // answer.
  void on_page_message(std::string_view text, std::string_view sender);

  // An event the host itself raises on the loop thread (the window resized),
  // delivered at once.
  void notify(std::string_view event, const Json& payload);

  // The page is gone for good (its window destroyed): later answers and
  // events are dropped.
  void page_gone();

  // The event outlet commands and scans use.
  std::shared_ptr<HostEvents> events() const { return events_; }

  // HostEvents::Target
  void deliver_event(std::string_view event, const std::string& payload_json) override;
  void exit_with(int code) override;

 private:
  // The host's main-loop poster behind a lock, so the event channel (which
  // scan threads keep) can be cut off from the host when the session ends.
  struct MainLoopRoad;

  PageHost& host_;
  std::string origin_;
  std::shared_ptr<MainLoopRoad> road_;
  std::shared_ptr<HostEvents> events_;
  // Answers to dialogs arrive later on the loop; they check this first.
  std::shared_ptr<bool> page_alive_;
  std::unique_ptr<BridgeRouter> router_;
};

}  // namespace quillmoor
