// Windows: the command line parsed by the standard rules (CommandLineToArgvW).
// windows.h (through the handles) must come before the shell headers.
#include "core/desktop/win_handles_win.hpp"
#include <shellapi.h>

#include <memory>
#include <optional>
#include <string>

#include "core/base/native_text.hpp"
#include "core/base/utf8.hpp"
#include "core/desktop/command_line_win.hpp"
#include "core/desktop/initial_path.hpp"

namespace quillmoor {
namespace {

struct LocalFreer {
  void operator()(LPWSTR* block) const noexcept { LocalFree(block); }
};

// UTF-16 to the native form: UTF-8, except that an unpaired surrogate is
// kept as its own three-byte form (WTF-8), so it is never taken for another
// name.
std::string to_wtf8(const wchar_t* text) {
  return utf16_to_wtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text)));
}

}  // namespace

std::vector<std::string> command_line_arguments(const wchar_t* command_line) {
  std::vector<std::string> out;
  // An empty line would be split into the running program's own path.
  if (command_line == nullptr || *command_line == L'\0') return out;
  int count = 0;
  std::unique_ptr<LPWSTR, LocalFreer> argv(CommandLineToArgvW(command_line, &count));
  if (!argv) return out;
  for (int i = 1; i < count; ++i) out.push_back(to_wtf8(argv.get()[i]));
  return out;
}

// The UTF-16 command line itself, not main's ANSI arguments: those lose
// every character outside the system's code page, and with it the folder.
std::vector<std::string> process_arguments() { return command_line_arguments(GetCommandLineW()); }

std::optional<std::string> absolute_path(const std::string& native) {
  if (!is_wtf8(native)) return std::nullopt;
  std::u16string units = wtf8_to_utf16(native);
  const auto* wide = reinterpret_cast<const wchar_t*>(units.c_str());
  const DWORD needed = GetFullPathNameW(wide, 0, nullptr, nullptr);
  if (needed == 0) return std::nullopt;
  std::wstring full(needed, L'\0');
  const DWORD written = GetFullPathNameW(wide, needed, full.data(), nullptr);
  if (written == 0 || written >= needed) return std::nullopt;
  full.resize(written);
  return to_wtf8(full.c_str());
}

}  // namespace quillmoor
