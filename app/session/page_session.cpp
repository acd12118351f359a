// Ownership and threads: see page_session.hpp.
#include "app/session/page_session.hpp"

#include <utility>

#include "app/session/page_channel.hpp"
#include "commands/async_runtime.hpp"
#include "core/scan/app_state.hpp"

namespace quillmoor {

PageSessionSetup main_window_session(const AppConfig& config, CommandTable commands, std::vector<std::string> arguments,
                                     std::string origin, PageServices services) {
  return PageSessionSetup{std::make_shared<AppState>(),
                          std::move(commands),
                          std::move(arguments),
                          config.permissions,
                          config.main_window.label,
                          std::move(origin),
                          services,
                          {}};
}

PageSession::PageSession(PageHost& host, PageSessionSetup setup)
    : origin_(std::move(setup.origin)),
      first_heard_(std::move(setup.first_heard)),
      events_(
          std::make_shared<HostEvents>([&host](std::function<void()> task) { host.post_to_main(std::move(task)); })) {
  CommandContext context{std::move(setup.state), events_, std::move(setup.arguments)};
  auto dispatcher = std::make_shared<CommandDispatcher>(std::move(setup.commands), std::move(context),
                                                        std::make_shared<AsyncRuntime>());
  router_ = std::make_unique<BridgeRouter>(std::move(dispatcher), setup.services, std::move(setup.permissions),
                                           std::move(setup.window_label), events_);
  events_->attach(&host);
}

PageSession::~PageSession() {
  page_gone();
  // Cut before the router goes: its runtime joins workers, and what they
  // post while ending must not reach a host that is about to go too.
  events_->close();
  router_.reset();
}

void PageSession::handle(std::uint64_t id, const Json& message, std::string_view sender) {
  // A page that is gone runs nothing more: a late message is not acted on.
  if (!events_->page_alive()) return;
  // Dialogs answer later, and async commands on another thread: the reply
  // holds only the event channel, which drops it if the page is gone.
  BridgeReply reply = [events = events_, id](std::string answer_json) { events->answer(id, answer_json); };
  // Only the app's own page may talk to the host. The host shows only that
  // page, but the sender is checked here all the same.
  if (!sender.starts_with(origin_) || origin_.empty()) {
    reply(bridge_error("bridge: refused, the sender is not the app's page"));
    return;
  }
  if (first_heard_) std::exchange(first_heard_, nullptr)();
  router_->handle(message, std::move(reply));
}

void PageSession::notify(std::string_view event, const Json& payload) { events_->deliver(event, json_text(payload)); }

void PageSession::page_gone() { events_->detach(); }

void deliver_page_post(PageSession& session, std::string_view text, std::string_view sender) {
  auto post = parse_page_post(text);
  if (!post) return;
  session.handle(post->id, Json::parse(post->message, nullptr, false), sender);
}

}  // namespace quillmoor
