#pragma once
// The text protocol between the injected host script (host_script.js) and a
// webview host (GTK and WebView2 alike):
//   page -> host: "<id>\n<JSON message>", posted to the host's message handler;
//   host -> page: scripts the host runs in the page, one to answer message
//   <id>, one to deliver an application-wide event.
// Answers and events travel the same road (scripts run in the page in the
// order the host issues them), so the page sees a command's answer before
// any event the command set off. The framing ends at deliver_page_post
// (page_session.hpp): the session only ever sees the id and the parsed
// message.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/session/page_host.hpp"

namespace quillmoor {

struct PagePost {
  std::uint64_t id = 0;
  std::string_view message;  // the JSON text
};

// nullopt for anything that is not "<decimal id>\n<rest>".
std::optional<PagePost> parse_page_post(std::string_view text);

// `answer_json` / `payload_json` must be JSON texts (as the router and
// HostEvents produce them); JSON is valid script, so they are embedded as is.
std::string answer_script(std::uint64_t id, std::string_view answer_json);
std::string event_script(std::string_view event, std::string_view payload_json);

// A host that runs scripts in its page: answers and events go to the page
// as the scripts above, in the order they are posted.
class ScriptPageHost : public PageHost {
 public:
  // Runs `script` in the page; scripts run in the order they are posted.
  virtual void post_to_page(const std::string& script) = 0;

  void post_answer(std::uint64_t id, const std::string& answer_json) final {
    post_to_page(answer_script(id, answer_json));
  }
  void post_event(std::string_view event, const std::string& payload_json) final {
    post_to_page(event_script(event, payload_json));
  }
};

}  // namespace quillmoor
