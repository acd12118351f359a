/*
 * Converts native paths to the UTF-16 that Win32 calls take, tests whether such a path leads to an
 * item, and turns error codes into text; the empty string wide() gives for a rejected path makes
 * exists_following_links() answer false before any system call.
 */
#include "core/desktop/win_handles_win.hpp"

#include "core/base/utf8.hpp"

namespace quillmoor::win {

std::wstring wide(std::string_view native) {
  if (native.find('\0') != std::string_view::npos) return std::wstring();
  // Native paths are WTF-8: a lone surrogate goes back as the unit it was.
  std::u16string units = wtf8_to_utf16(native);
  return std::wstring(units.begin(), units.end());
}

// Every failure to open or query counts as missing, a link whose target is gone included;
// `is_directory` is written only when the answer is true.
bool exists_following_links(const std::wstring& path, bool* is_directory) {
  if (path.empty()) return false;
  // No access rights asked for: only the metadata is read. Backup
  // semantics let folders open too.
  Handle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return false;
  if (is_directory != nullptr) *is_directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}

std::string describe_error(DWORD code) {
  wchar_t* text = nullptr;
  // ALLOCATE_BUFFER makes the system store the address of its own buffer in `text`, hence the cast
  // and the LocalFree below.
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (length != 0 && text != nullptr) {
    std::u16string_view units(reinterpret_cast<const char16_t*>(text), length);
    while (!units.empty() && (units.back() == u'\r' || units.back() == u'\n' || units.back() == u' ')) {
      units.remove_suffix(1);
    }
    out = utf16_to_utf8(units);
  }
  if (text != nullptr) LocalFree(text);
  if (out.empty()) out = "Windows error " + std::to_string(code);
  return out;
}

}  // namespace quillmoor::win
