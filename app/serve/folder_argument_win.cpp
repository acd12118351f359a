#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "app/serve/folder_argument.hpp"
#include "core/base/unique_handle_win.hpp"
#include "core/base/utf8.hpp"

namespace quillmoor {

std::optional<std::string> folder_argument_problem(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return std::string("no such folder");
  // WTF-8 back to the exact units the system gave, so a name that is not
  // valid text is still found.
  const std::u16string units = wtf8_to_utf16(path);
  const std::wstring wide(units.begin(), units.end());
  // Opened for listing, as the scan will; backup semantics are what let
  // CreateFileW open a folder at all, and opening answers existence, kind
  // and permission at once.
  UniqueHandle folder(CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folder.valid()) {
    const DWORD error = GetLastError();
    switch (error) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
      case ERROR_INVALID_NAME:
      case ERROR_BAD_NETPATH:
      case ERROR_NOT_READY:
        return std::string("no such folder");
      case ERROR_ACCESS_DENIED:
        return std::string("cannot be read (permission denied)");
      default:
        return "cannot be opened (error " + std::to_string(error) + ")";
    }
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(folder.get(), &info)) {
    return "cannot be read (error " + std::to_string(GetLastError()) + ")";
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return std::string("not a folder");
  return std::nullopt;
}

}  // namespace quillmoor
