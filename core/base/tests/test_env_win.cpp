/*
 * Backs the test helpers with the wide Win32 calls. Native paths come in as WTF-8, are widened to
 * UTF-16 for the system and narrowed again on the way out, so even a name with a lone surrogate
 * survives the trip.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdexcept>

#include "core/base/tests/test_env.hpp"
#include "core/base/utf8.hpp"

namespace quillmoor::testing {
namespace {

std::wstring widen(std::string_view native) {
  const std::u16string units = wtf8_to_utf16(native);
  return std::wstring(units.begin(), units.end());
}

std::string narrow(std::wstring_view wide) {
  // wchar_t is 16 bits wide on Windows, so the same units can be viewed as char16_t.
  return utf16_to_wtf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

}  // namespace

std::string make_temp_folder(std::string_view prefix, std::string_view base) {
  std::wstring parent;
  if (base.empty()) {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    // With too small a buffer the call returns the size it needs, so a larger n means temp holds
    // no path.
    if (n == 0 || n > MAX_PATH) throw std::runtime_error("GetTempPathW");
    parent.assign(temp, n);
  } else {
    parent = widen(base);
  }
  if (!parent.empty() && parent.back() != L'\\' && parent.back() != L'/') parent += L'\\';
  // A name from the tick count and the process id, tried until one is free.
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    const std::wstring folder = parent + widen(prefix) + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                std::to_wstring(::GetTickCount64() + attempt);
    if (::CreateDirectoryW(folder.c_str(), nullptr)) return narrow(folder);
    // Only a taken name is worth another number; other errors, such as a missing parent, end the
    // search.
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("no temporary folder in " + narrow(parent));
}

// The C runtime keeps its own copy of the environment, which getenv reads, so both are written.
void set_environment(const std::string& name, const std::string& value) {
  ::SetEnvironmentVariableW(widen(name).c_str(), widen(value).c_str());
  ::_wputenv_s(widen(name).c_str(), widen(value).c_str());
}

// A null value removes the variable from the process, an empty one from the C runtime's copy.
void unset_environment(const std::string& name) {
  ::SetEnvironmentVariableW(widen(name).c_str(), nullptr);
  ::_wputenv_s(widen(name).c_str(), L"");
}

std::filesystem::path fs_path(std::string_view native) { return std::filesystem::path(widen(native)); }

}  // namespace quillmoor::testing
