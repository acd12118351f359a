/*
 * Deletes a file or a whole directory tree, depth first, and reports whether it is gone. The path
 * is put in long form and its attributes read once; remove_entry and empty_directory then call
 * each other down the tree, passing on the attributes each listing already supplies. A failure
 * does not stop the walk, so as much as possible is removed.
 */
#include <windows.h>

#include <string>

#include "app/tree_removal.hpp"

namespace quillmoor {
namespace {

constexpr int MAX_DEPTH = 128;

// Long-path form, so deep caches are reachable past MAX_PATH.
std::wstring long_form(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\", 0) == 0) return path;
  // A share such as \\server\share becomes \\?\UNC\server\share; substr(2) drops its two leading
  // backslashes.
  if (path.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + path.substr(2);
  return L"\\\\?\\" + path;
}

// Removes one entry given its attributes. Reparse points (symbolic links,
// junctions, mount points) are removed themselves and never entered.
bool remove_entry(const std::wstring& path, DWORD attributes, int depth);

bool empty_directory(const std::wstring& dir, int depth) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                 FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  bool all_gone = true;
  do {
    std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    // The call stands before && so that an earlier failure cannot short-circuit the removal of the
    // remaining entries.
    all_gone = remove_entry(dir + L"\\" + name, data.dwFileAttributes, depth + 1) && all_gone;
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return all_gone;
}

bool remove_entry(const std::wstring& path, DWORD attributes, int depth) {
  const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return directory ? RemoveDirectoryW(path.c_str()) != 0 : DeleteFileW(path.c_str()) != 0;
  }
  if (!directory) return DeleteFileW(path.c_str()) != 0;
  // The root has depth 0; a directory at depth 128 is not entered, so it and its parents stay.
  if (depth >= MAX_DEPTH) return false;
  // The result can be ignored because RemoveDirectoryW fails on a directory that still holds
  // anything.
  empty_directory(path, depth);
  return RemoveDirectoryW(path.c_str()) != 0;
}

}  // namespace

bool remove_tree(const std::filesystem::path& path) noexcept {
  try {
    std::wstring target = long_form(path.wstring());
    DWORD attributes = GetFileAttributesW(target.c_str());
    // A path that does not exist counts as removed.
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      DWORD error = GetLastError();
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    return remove_entry(target, attributes, 0);
  } catch (...) {
    return false;
  }
}

}  // namespace quillmoor
