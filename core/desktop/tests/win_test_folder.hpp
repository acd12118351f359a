#pragma once
// Test helpers for the Windows bodies: a fresh folder under the system's
// temporary folder, removed with everything in it at the end, and whether
// the tests run under Wine (whose shell leaves some calls unimplemented).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/base/utf8.hpp"

namespace quillmoor::testing_win {

// The native (WTF-8) form of a path the tests made.
inline std::string native(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  return utf16_to_wtf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

inline bool running_under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

class TestFolder {
 public:
  explicit TestFolder(const std::string& name) {
    static std::atomic<unsigned> serial{0};
    path_ = std::filesystem::temp_directory_path() /
            ("quillmoor-" + name + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(serial++));
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    std::filesystem::create_directories(path_);
  }
  ~TestFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace quillmoor::testing_win
