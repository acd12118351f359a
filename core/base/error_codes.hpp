#pragma once
// Every code a failure's text can begin with. The page maps failures to its
// messages by these codes, so both sides take them from the wire contract
// (contract/wire.json): each code and what follows it is spelt there once
// and never changes. A code with a detail includes its colon, so the detail
// is written right after it. A new code goes into the contract, at the end
// of its list; `error_code` is only another name for the generated one, so
// a code declared here instead does not compile.
#include "wire/wire_contract.hpp"

namespace quillmoor {

namespace error_code = wire::error_code;

}  // namespace quillmoor
