#pragma once
// The text protocol between the injected host script (host_script.js) and a
// window host, shared by every platform's host:
//   page -> host: "<id>\n<JSON message>", posted to the host's message handler;
//   host -> page: scripts the host runs in the page, one to answer message
//   <id>, one to deliver an application-wide event.
// Answers and events travel the same road (scripts run in the page in the
// order the host issues them), so the page sees a command's answer before
// any event the command set off.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmoor {

struct PagePost {
  std::uint64_t id = 0;
  std::string_view message;  // the JSON text, for BridgeRouter::handle
};

// nullopt for anything that is not "<decimal id>\n<rest>".
std::optional<PagePost> parse_page_post(std::string_view text);

// `answer_json` / `payload_json` must be JSON texts (as the router and
// HostEvents produce them); JSON is valid script, so they are embedded as is.
std::string answer_script(std::uint64_t id, std::string_view answer_json);
std::string event_script(std::string_view event, std::string_view payload_json);

}  // namespace quillmoor
