// Windows bodies of the fixture trees: Win32 calls on extended-length paths,
// so chains may go past the classic 260-character limit (std::filesystem of
// mingw lists the wrong folder there).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winioctl.h>

#include <memory>
#include <stdexcept>

#include "core/base/unique_handle_win.hpp"
#include "core/base/utf8.hpp"
#include "core/scan/tests/test_tree.hpp"

namespace quillmoor::testing {
namespace {

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + " (error " + std::to_string(::GetLastError()) + ")");
}

// The extended-length form of an absolute native path with backslashes.
std::wstring long_form(std::string_view native) {
  const std::u16string units = wtf8_to_utf16(native);
  return L"\\\\?\\" + std::wstring(units.begin(), units.end());
}

void make_folders(const std::wstring& path, std::size_t from) {
  for (std::size_t cut = path.find(L'\\', from);; cut = path.find(L'\\', cut + 1)) {
    const std::wstring part = path.substr(0, cut);
    check(::CreateDirectoryW(part.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS, "CreateDirectoryW");
    if (cut == std::wstring::npos) return;
  }
}

// Every system call under Wine is a round trip to its server, and fixtures
// hold thousands of files: a file costs as few calls as it can.
constexpr std::uint64_t SPARSE_FROM = 1u << 20;

HANDLE create_file(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Creates the file, and its folders when they are missing.
void make_file(const std::wstring& path, std::size_t root_end, std::uint64_t size) {
  UniqueHandle file(create_file(path));
  if (!file.valid() && ::GetLastError() == ERROR_PATH_NOT_FOUND) {
    make_folders(path.substr(0, path.rfind(L'\\')), root_end + 1);
    file.reset(create_file(path));
  }
  check(file.valid(), "CreateFileW");
  if (size == 0) return;
  // Sparse where the file system can, so a large length costs no disk.
  DWORD ignored = 0;
  if (size >= SPARSE_FROM) ::DeviceIoControl(file.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  check(::SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file.get()), "SetEndOfFile");
}

// Removes a folder and everything in it; links and junctions are removed
// themselves, never followed.
void remove_tree(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  HANDLE find =
      ::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find != INVALID_HANDLE_VALUE) {
    const std::unique_ptr<void, decltype(&::FindClose)> closer(find, &::FindClose);
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      const bool dir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        ::SetFileAttributesW(path.c_str(), data.dwFileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
      if (dir && !link) {
        remove_tree(path);
      } else if (dir) {
        ::RemoveDirectoryW(path.c_str());
      } else {
        ::DeleteFileW(path.c_str());
      }
    } while (::FindNextFileW(find, &data));
  }
  ::RemoveDirectoryW(folder.c_str());
}

}  // namespace

TempTree::~TempTree() { remove_tree(long_form(root_)); }

void TempTree::dir(std::string_view rel) const { make_folders(long_form(at(rel)), long_form(root_).size() + 1); }

void TempTree::file(std::string_view rel, std::uint64_t size) const {
  make_file(long_form(at(rel)), long_form(root_).size(), size);
}

void TempTree::symlink(std::string_view, std::string_view) const {
  throw std::runtime_error("symbolic links are not made on Windows (they need a privilege)");
}

void TempTree::chain(std::string_view rel, int depth, std::string_view name, std::uint64_t leaf_size,
                     std::string_view sibling) const {
  dir(rel);
  std::wstring path = long_form(at(rel));
  const std::u16string n = wtf8_to_utf16(name), side = wtf8_to_utf16(sibling);
  for (int i = 0; i < depth; ++i) {
    if (!side.empty())
      check(::CreateDirectoryW((path + L"\\" + std::wstring(side.begin(), side.end())).c_str(), nullptr),
            "CreateDirectoryW sibling");
    path += L"\\" + std::wstring(n.begin(), n.end());
    check(::CreateDirectoryW(path.c_str(), nullptr), "CreateDirectoryW chain");
  }
  make_file(path + L"\\leaf", path.size(), leaf_size);
}

}  // namespace quillmoor::testing
