#pragma once
// The one JSON type of the command boundary. Ordered, so records go out with
// their keys in the order they were written.
#include <nlohmann/json.hpp>

namespace quillmoor {
using Json = nlohmann::ordered_json;
}
