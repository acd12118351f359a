// Windows: the elevated copy is started with the verb "runas", which makes
// Windows ask for elevation; the scan root travels as one quoted parameter.
// windows.h (through the handles) must come before the shell headers.
#include "core/desktop/win_handles_win.hpp"
#include <shellapi.h>

#include "core/base/utf8.hpp"
#include "core/desktop/relaunch.hpp"
#include "core/desktop/windows_quoting.hpp"

namespace quillmoor {
namespace {

class WindowsElevationShell : public ElevationShell {
 public:
  std::variant<std::string, CommandError> executable_path() override {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (length == 0) return CommandError{win::describe_error(GetLastError())};
      if (length < buffer.size()) {
        buffer.resize(length);
        std::u16string units(buffer.begin(), buffer.end());
        return utf16_to_wtf8(units);  // native, like every path the core hands on
      }
      if (buffer.size() >= 32768) return CommandError{win::describe_error(ERROR_INSUFFICIENT_BUFFER)};
      buffer.resize(buffer.size() * 2);
    }
  }

  bool start_elevated(const std::string& executable, const std::string& argument) override {
    const std::wstring file = win::wide(executable);
    const std::wstring parameters = win::wide(quote_windows_argument(argument));
    if (file.empty() || parameters.empty()) return false;
    HINSTANCE result = ShellExecuteW(nullptr, L"runas", file.c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL);
    // Values of 32 and less are failures: refused prompt, missing file...
    return reinterpret_cast<INT_PTR>(result) > 32;
  }
};

}  // namespace

ElevationShell& system_elevation_shell() {
  static WindowsElevationShell shell;
  return shell;
}

}  // namespace quillmoor
