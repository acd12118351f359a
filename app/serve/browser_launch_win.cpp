#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdint>

#include "app/serve/browser_launch.hpp"
#include "core/base/utf8.hpp"

namespace quillmoor {

namespace {

// ShellExecute may hand the address to a shell extension that needs COM in a
// single-threaded apartment; left again only if this call entered it.
class ShellApartment {
 public:
  ShellApartment() : entered_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~ShellApartment() {
    if (entered_) CoUninitialize();
  }
  ShellApartment(const ShellApartment&) = delete;
  ShellApartment& operator=(const ShellApartment&) = delete;

 private:
  bool entered_;
};

}  // namespace

// Every interactive Windows session has a desktop to show a browser (or
// Explorer, for reveal) on, so this assumes one; a service without one fails
// in the shell call itself and says so.
bool desktop_available() { return true; }

std::optional<std::string> launch_browser(const std::string& page) {
  ShellApartment apartment;
  const std::u16string wide = wtf8_to_utf16(page);
  // "open" on an .html file starts the program the user chose for web pages
  // (the default browser) and returns without waiting for it.
  HINSTANCE result =
      ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t*>(wide.c_str()), nullptr, nullptr, SW_SHOWNORMAL);
  // Values above 32 mean success; the others are the old error codes.
  const auto code = reinterpret_cast<std::intptr_t>(result);
  if (code > 32) return std::nullopt;
  return "the shell could not open the page (error " + std::to_string(code) + ")";
}

}  // namespace quillmoor
