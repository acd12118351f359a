// Windows: the walk of tree_removal_walk.hpp over the Win32 calls, every path
// in its extended-length form so deep caches are reachable past 260 units.
// Each entry's kind comes from the listing's own attributes: a reparse point
// (symbolic link, junction, mount point) is removed as itself, never entered.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

#include "app/session/tree_removal.hpp"
#include "app/session/tree_removal_walk.hpp"
#include "core/base/utf8.hpp"
#include "core/views/path_rules.hpp"

namespace quillmoor {
namespace {

EntryKind kind_from(DWORD attributes) {
  const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return directory ? EntryKind::directory_link : EntryKind::file_link;
  }
  return directory ? EntryKind::directory : EntryKind::file;
}

class FindHandle {
 public:
  explicit FindHandle(HANDLE h) : handle_(h) {}
  ~FindHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) FindClose(handle_);
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

class WindowsFileSystem final : public RemovalFileSystem {
 public:
  std::optional<EntryKind> kind_of(const NativeString& path, bool& missing) override {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
      return std::nullopt;
    }
    return kind_from(attributes);
  }

  std::optional<std::vector<RemovalEntry>> list(const NativeString& path) override {
    WIN32_FIND_DATAW data;
    FindHandle find(FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH));
    if (find.get() == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_NOT_FOUND) return std::vector<RemovalEntry>();
      return std::nullopt;
    }
    // Collected first: removing while listing may make the listing skip.
    std::vector<RemovalEntry> entries;
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      entries.push_back({name, kind_from(data.dwFileAttributes)});
    } while (FindNextFileW(find.get(), &data));
    return entries;
  }

  bool remove_file(const NativeString& path) override { return DeleteFileW(path.c_str()) != 0; }
  bool remove_directory(const NativeString& path) override { return RemoveDirectoryW(path.c_str()) != 0; }
};

}  // namespace

bool remove_tree(const std::filesystem::path& path) noexcept {
  try {
    const std::wstring& given = path.native();
    const std::string native =
        utf16_to_wtf8(std::u16string_view(reinterpret_cast<const char16_t*>(given.data()), given.size()));
    // Only an absolute, normalised path may take the extended-length form;
    // anything else would name no folder, or not the one it seems to.
    const std::optional<std::string> extended = extended_length_form(native);
    if (!extended) return false;
    const std::u16string units = wtf8_to_utf16(*extended);
    WindowsFileSystem fs;
    return remove_tree_with(fs, NativeString(units.begin(), units.end()));
  } catch (...) {
    return false;
  }
}

}  // namespace quillmoor
