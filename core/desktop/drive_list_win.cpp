// Windows: the drive letters of fixed and removable drives, with their
// capacity, free space and volume label.
#include <algorithm>

#include "core/base/utf8.hpp"
#include "core/desktop/drive_list.hpp"
#include "core/desktop/win_handles_win.hpp"

namespace quillmoor {
namespace {

// A card reader without a card must not bring up the system's "insert a
// disk" dialog; the drive is just left out. Per thread, restored after.
class NoCriticalErrorDialogs {
 public:
  NoCriticalErrorDialogs() { SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous_); }
  ~NoCriticalErrorDialogs() { SetThreadErrorMode(previous_, nullptr); }
  NoCriticalErrorDialogs(const NoCriticalErrorDialogs&) = delete;
  NoCriticalErrorDialogs& operator=(const NoCriticalErrorDialogs&) = delete;

 private:
  DWORD previous_ = 0;
};

}  // namespace

std::vector<DriveInfo> list_drives() {
  NoCriticalErrorDialogs quiet;
  std::vector<DriveInfo> drives;
  const DWORD present = GetLogicalDrives();
  for (int bit = 0; bit < 26; ++bit) {
    if ((present & (DWORD{1} << bit)) == 0) continue;
    const wchar_t letter = static_cast<wchar_t>(L'A' + bit);
    const wchar_t root[] = {letter, L':', L'\\', L'\0'};
    const UINT type = GetDriveTypeW(root);
    if (type != DRIVE_REMOVABLE && type != DRIVE_FIXED) continue;
    ULARGE_INTEGER total{};
    ULARGE_INTEGER free{};
    if (!GetDiskFreeSpaceExW(root, nullptr, &total, &free)) continue;
    wchar_t label[261] = {};
    std::string label_text;
    if (GetVolumeInformationW(root, label, 261, nullptr, nullptr, nullptr, nullptr, 0)) {
      const wchar_t* end = std::find(label, label + 261, L'\0');
      if (end != label + 261) {
        label_text = utf16_to_utf8(
            std::u16string_view(reinterpret_cast<const char16_t*>(label), static_cast<std::size_t>(end - label)));
      }
    }
    drives.push_back(DriveInfo{std::string{static_cast<char>('A' + bit), ':', '\\'}, std::move(label_text),
                               total.QuadPart, free.QuadPart, type == DRIVE_REMOVABLE});
  }
  return drives;
}

}  // namespace quillmoor
