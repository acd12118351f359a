// wmain (linked with -municode) receives the command line as UTF-16; the
// arguments go on as WTF-8, the core's native spelling on Windows, so a path
// with any characters (even an unpaired surrogate) reaches the scan intact.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/scan_entry.hpp"
#include "core/base/utf8.hpp"

extern "C" int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) {
    const std::wstring_view arg(argv[i]);
    args.push_back(
        quillmoor::utf16_to_wtf8(std::u16string_view(reinterpret_cast<const char16_t*>(arg.data()), arg.size())));
  }
  std::vector<char*> pointers;
  for (auto& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  return scan_main(argc, pointers.data());
}
