#pragma once
// The one JSON type of the command boundary. Ordered, so records go out with
// their keys in the order they were written.
#include <string>

#include <nlohmann/json.hpp>

namespace quillmoor {
using Json = nlohmann::ordered_json;

// The compact text of `value` as it goes to the page. Strings that are not
// UTF-8 (a file name can be anything) have their bad bytes replaced rather
// than throwing, so a strange name never costs the whole answer.
inline std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }
}  // namespace quillmoor
