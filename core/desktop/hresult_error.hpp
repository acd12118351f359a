#pragma once
// The codes a failing Windows shell operation answers with. Pure, so it is
// compiled and tested on every platform.
#include <cstdint>

#include "core/base/command_error.hpp"

namespace quillmoor {

// 0x80070002 / 0x80070003 -> "NOT_FOUND", 0x80070005 -> "ACCESS_DENIED",
// 0x80070020 -> "BUSY", anything else -> "HRESULT:0x" and eight upper-case
// hexadecimal digits.
CommandError error_from_hresult(std::uint32_t hresult);

}  // namespace quillmoor
