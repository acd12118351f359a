/*
 * Shows an error text in a modal message box without an owner window and returns once the user has
 * dismissed it.
 */
#include <windows.h>

#include "app/session/fatal_message.hpp"
#include "product/product.hpp"
#include "core/base/utf8.hpp"

namespace quillmoor {

void show_fatal_message(const std::string& text) noexcept {
  // Building the strings can throw, which would terminate the process if it left this noexcept
  // function.
  try {
    const std::u16string units = utf8_to_utf16(text);
    const std::u16string title_units = utf8_to_utf16(PRODUCT_NAME);
    const std::wstring body(units.begin(), units.end());
    const std::wstring title(title_units.begin(), title_units.end());
    MessageBoxW(nullptr, body.c_str(), title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TASKMODAL);
  } catch (...) {
    // The text still went to the error stream.
  }
}

}  // namespace quillmoor
