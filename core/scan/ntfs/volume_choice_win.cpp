#include "core/scan/ntfs/volume_choice.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cwchar>

#include "core/base/utf8.hpp"
#include "core/scan/directory_listing_win.hpp"

namespace quillmoor::ntfs {
namespace {

std::wstring wide(std::string_view native) {
  const std::u16string units = wtf8_to_utf16(native);
  return std::wstring(units.begin(), units.end());
}

std::string native(std::wstring_view units) {
  return utf16_to_wtf8(std::u16string_view(reinterpret_cast<const char16_t*>(units.data()), units.size()));
}

// Every path is asked about in the extended-length form, so that a long
// path works and a name such as "aux" or "d." is that folder, as the walk
// reads it.
std::wstring extended(const std::string& path) { return listing::extended_form(wide(path)); }

class SystemQueries : public VolumeQueries {
 public:
  std::optional<std::string> mount_of(const std::string& path) override {
    const std::wstring name = extended(path);
    std::wstring mount(name.size() + 2, L'\0');
    if (!GetVolumePathNameW(name.c_str(), mount.data(), static_cast<DWORD>(mount.size()))) return std::nullopt;
    mount.resize(std::wcslen(mount.c_str()));
    return native(mount);
  }

  std::optional<std::string> volume_name(const std::string& mount) override {
    // The documented size of a volume's GUID name, with room to spare.
    wchar_t name[64] = {};
    if (!GetVolumeNameForVolumeMountPointW(wide(mount).c_str(), name, 64)) return std::nullopt;
    return native(std::wstring_view(name, std::wcslen(name)));
  }

  std::string file_system(const std::string& mount) override {
    wchar_t name[MAX_PATH + 1] = {};
    if (!GetVolumeInformationW(wide(mount).c_str(), nullptr, 0, nullptr, nullptr, nullptr, name, MAX_PATH + 1)) {
      return {};
    }
    return native(std::wstring_view(name, std::wcslen(name)));
  }

  bool fixed(const std::string& mount) override { return GetDriveTypeW(wide(mount).c_str()) == DRIVE_FIXED; }

  bool plain_folder(const std::string& path) override {
    // The attributes of the entry itself: a link on the way is reported
    // as one, not as what it points to.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(extended(path).c_str(), GetFileExInfoStandard, &data)) return false;
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  }
};

}  // namespace

std::optional<VolumeChoice> choose_volume(const NativePath& scan_root) {
  // Absolute as the walk makes its root, so both read the same folder.
  const std::wstring rooted = listing::root_path(wide(scan_root.bytes()));
  SystemQueries queries;
  return choose_volume_with(native(rooted), queries);
}

}  // namespace quillmoor::ntfs
