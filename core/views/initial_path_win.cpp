// Windows: the command line parsed by the standard rules (CommandLineToArgvW).
// windows.h (through the handles) must come before the shell headers.
#include "core/views/win_handles_win.hpp"
#include <shellapi.h>

#include <memory>

#include "core/scan/utf8.hpp"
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
  return utf16_to_wtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text)));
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
