#pragma once
// Every code a failure's text can begin with. The page maps failures to its
// messages by these codes, so both sides take them from the wire contract
// (contract/wire.json): each code and what follows it is spelt there once
// and never changes. A code with a detail includes its colon, so the detail
// is written right after it.
#include "wire/wire_contract.hpp"

namespace quillmoor::error_code {

using namespace wire::error_code;

}  // namespace quillmoor::error_code
