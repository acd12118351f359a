/*
 * Maps a few known HRESULTs to fixed codes and spells out any other value as text.
 */
#include "core/desktop/hresult_error.hpp"
#include "core/base/error_codes.hpp"

#include <cstdio>

namespace quillmoor {

CommandError error_from_hresult(std::uint32_t hresult) {
  switch (hresult) {
    case 0x80070002u:
    case 0x80070003u:
      return CommandError{error_code::NOT_FOUND};
    case 0x80070005u:
      return CommandError{error_code::ACCESS_DENIED};
    case 0x80070020u:
      return CommandError{error_code::BUSY};
    default:
      break;
  }
  // "HRESULT:0x" and eight digits take 19 bytes with the closing NUL, so 24 are enough.
  char text[24];
  std::snprintf(text, sizeof text, "%s0x%08X", error_code::HRESULT, static_cast<unsigned>(hresult));
  return CommandError{text};
}

}  // namespace quillmoor
