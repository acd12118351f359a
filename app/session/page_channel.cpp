/*
 * Splits a page's post into id and JSON text, and builds the scripts that carry answers and events
 * back.
 */
#include "app/session/page_channel.hpp"

#include "commands/json.hpp"

namespace quillmoor {

std::optional<PagePost> parse_page_post(std::string_view text) {
  std::size_t newline = text.find('\n');
  // Up to 15 digits: far more messages than a session sends, and no overflow.
  if (newline == std::string_view::npos || newline == 0 || newline > 15) return std::nullopt;
  std::uint64_t id = 0;
  for (char c : text.substr(0, newline)) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // Only the first newline splits: "12\n{}" gives id 12 and "{}". The message is a view into the
  // buffer behind `text` and must not outlive it.
  return PagePost{id, text.substr(newline + 1)};
}

std::string answer_script(std::uint64_t id, std::string_view answer_json) {
  // The guard makes the script do nothing where the host object is undefined.
  std::string script = "window.__quillmoorHost&&window.__quillmoorHost.answer(";
  script += std::to_string(id);
  script += ',';
  script += answer_json;
  script += ");";
  return script;
}

std::string event_script(std::string_view event, std::string_view payload_json) {
  std::string script = "window.__quillmoorHost&&window.__quillmoorHost.deliver(";
  // Serialising the name yields a quoted, escaped script literal.
  script += json_text(Json(std::string(event)));
  script += ',';
  script += payload_json;
  script += ");";
  return script;
}

}  // namespace quillmoor
