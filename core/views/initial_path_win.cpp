// Windows: the command line parsed by the standard rules (CommandLineToArgvW).
// windows.h (through the handles) must come before the shell headers.
#include "core/views/win_handles_win.hpp"
#include <shellapi.h>

#include <memory>

#include "core/views/initial_path.hpp"

namespace quillmoor {
namespace {

struct LocalFreer {
  void operator()(LPWSTR* block) const noexcept { LocalFree(block); }
};

// UTF-16 to UTF-8, except that an unpaired surrogate is kept as its own
// three-byte form (WTF-8): the result is then not valid UTF-8, and
// `initial_path` refuses it instead of looking for a folder of another name.
std::string to_wtf8(const wchar_t* text) {
  std::string out;
  for (std::size_t i = 0; text[i] != L'\0'; ++i) {
    char32_t cp = static_cast<char16_t>(text[i]);
    if (cp >= 0xD800 && cp <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char16_t>(text[i + 1]) - 0xDC00);
      ++i;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> process_arguments() {
  int count = 0;
  std::unique_ptr<LPWSTR, LocalFreer> argv(CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<std::string> out;
  if (!argv) return out;
  for (int i = 1; i < count; ++i) out.push_back(to_wtf8(argv.get()[i]));
  return out;
}

}  // namespace quillmoor
