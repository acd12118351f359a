// Ownership and threads: see page_session.hpp. The one piece touched off the
// event-loop thread is `MainLoopRoad`, guarded by its own mutex.
#include "app/session/page_session.hpp"

#include <mutex>
#include <utility>

#include "app/session/page_channel.hpp"
#include "commands/async_runtime.hpp"

namespace quillmoor {

struct PageSession::MainLoopRoad {
  std::mutex mutex;
  PageHost* host = nullptr;  // nullptr once the session has ended

  void post(std::function<void()> task) {
    std::lock_guard lock(mutex);
    if (host != nullptr) host->post_to_main(std::move(task));
  }
  void cut() {
    std::lock_guard lock(mutex);
    host = nullptr;
  }
};

PageSession::PageSession(PageHost& host, PageSessionSetup setup)
    : host_(host),
      origin_(std::move(setup.origin)),
      road_(std::make_shared<MainLoopRoad>()),
      page_alive_(std::make_shared<bool>(true)) {
  road_->host = &host_;
  events_ = std::make_shared<HostEvents>([road = road_](std::function<void()> task) { road->post(std::move(task)); });
  CommandContext context{std::move(setup.state), events_, std::move(setup.arguments)};
  auto dispatcher = std::make_shared<CommandDispatcher>(std::move(setup.commands), std::move(context),
                                                        std::make_shared<AsyncRuntime>());
  router_ = std::make_unique<BridgeRouter>(std::move(dispatcher), BridgeRouter::Services{host_, host_, host_},
                                           std::move(setup.permissions), std::move(setup.window_label), events_);
  events_->attach(this);
}

PageSession::~PageSession() {
  page_gone();
  // Cut before the router goes: its runtime joins workers, and what they
  // post while ending must not reach a host that is about to go too.
  road_->cut();
  router_.reset();
}

void PageSession::on_page_message(std::string_view text, std::string_view sender) {
  if (!*page_alive_) return;
  auto post = parse_page_post(text);
  if (!post) return;
  // Dialogs answer later; a page gone by then gets nothing.
  BridgeReply reply = [this, alive = page_alive_, id = post->id](std::string answer_json) {
    if (*alive) host_.post_answer(id, answer_json);
  };
  // Only the app's own page may talk to the host. The host injects its
  // script there alone and keeps the view on that origin, but the sender is
  // checked here all the same.
  if (!sender.starts_with(origin_) || origin_.empty()) {
    reply(bridge_error("bridge: refused, the sender is not the app's page"));
    return;
  }
  router_->handle(post->message, std::move(reply));
}

void PageSession::notify(std::string_view event, const Json& payload) {
  deliver_event(event, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void PageSession::page_gone() {
  *page_alive_ = false;
  events_->detach();
}

void PageSession::deliver_event(std::string_view event, const std::string& payload_json) {
  if (*page_alive_) host_.post_event(event, payload_json);
}

void PageSession::exit_with(int code) { host_.exit_with(code); }

}  // namespace quillmoor
