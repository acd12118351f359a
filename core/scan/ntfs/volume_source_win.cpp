#include "core/scan/ntfs/volume_source.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/base/error_codes.hpp"
#include "core/base/unique_handle_win.hpp"
#include "core/base/utf8.hpp"
#include "core/scan/directory_listing_win.hpp"
#include "core/scan/ntfs/volume_choice.hpp"
#include "core/scan/ntfs/volume_source_win.hpp"

namespace quillmoor::ntfs {
namespace {

// A volume is read a piece at a time through a sector-aligned buffer of
// this size; a file straight into the caller's buffer.
constexpr std::size_t BOUNCE_BYTES = 1u << 20;
constexpr DWORD MOST_PER_CALL = 1u << 30;

std::wstring wide(std::string_view native) {
  const std::u16string units = wtf8_to_utf16(native);
  return std::wstring(units.begin(), units.end());
}

std::string failure(const char* what) { return std::string(what) + " failed: error " + std::to_string(GetLastError()); }

CommandError open_failure(DWORD err) {
  if (err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION || err == ERROR_PRIVILEGE_NOT_HELD) {
    return CommandError{error_code::ACCESS_DENIED};
  }
  if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_INVALID_NAME ||
      err == ERROR_BAD_NETPATH || err == ERROR_BAD_NET_NAME || err == ERROR_NOT_READY) {
    return CommandError{error_code::NOT_FOUND};
  }
  // A pipe whose server is busy: it is there, but no volume.
  if (err == ERROR_PIPE_BUSY) return CommandError{error_code::NOT_A_FILE};
  return CommandError{std::string("opening failed: error ") + std::to_string(err)};
}

// A path in the system's device space ("\\.\PhysicalDrive0", "\\.\pipe\x",
// "\\?\GLOBALROOT\...") that is neither a volume nor a file path in the
// extended form ("\\?\C:\...", "\\?\UNC\...").
bool other_device(std::string_view path) {
  const bool device = path.starts_with("\\\\.\\") || path.starts_with("\\\\?\\");
  if (!device) return false;
  const std::string_view rest = path.substr(4);
  const bool drive_path = rest.size() >= 3 && rest[1] == ':' && rest[2] == '\\' &&
                          ((rest[0] >= 'a' && rest[0] <= 'z') || (rest[0] >= 'A' && rest[0] <= 'Z'));
  return !drive_path && !rest.starts_with("UNC\\");
}

struct VirtualFreer {
  void operator()(std::byte* p) const noexcept { VirtualFree(p, 0, MEM_RELEASE); }
};

// One handle read at given offsets. `align` is 1 for a file; for a volume
// its sector size, since a volume's reads must start, end and land on
// sector boundaries.
//
// Threads: read_at may run on several threads at once; each call has its
// own OVERLAPPED offset and its own bounce buffer, and the system orders
// the calls on the one handle.
class HandleVolume : public VolumeSource {
 public:
  HandleVolume(UniqueHandle handle, std::uint64_t size, std::uint32_t align)
      : handle_(std::move(handle)), size_(size), align_(align) {}

  std::uint64_t size() const override { return size_; }

  MaybeError read_at(std::uint64_t offset, std::span<std::byte> buffer) override {
    if (buffer.empty()) return std::nullopt;
    if (offset > size_ || buffer.size() > size_ - offset) return CommandError{"a read past the end of the volume"};
    const bool aligned = offset % align_ == 0 && buffer.size() % align_ == 0 &&
                         reinterpret_cast<std::uintptr_t>(buffer.data()) % align_ == 0;
    if (aligned) return read_exact(offset, buffer);

    std::unique_ptr<std::byte, VirtualFreer> bounce(static_cast<std::byte*>(
        VirtualAlloc(nullptr, BOUNCE_BYTES + align_, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)));
    if (!bounce) return CommandError{failure("allocating a read buffer")};
    while (!buffer.empty()) {
      const std::uint64_t start = offset - offset % align_;
      const std::size_t skip = static_cast<std::size_t>(offset - start);
      const std::size_t want = std::min(buffer.size(), BOUNCE_BYTES);
      std::uint64_t length = (skip + want + align_ - 1) / align_ * align_;
      // The volume ends on a sector, so the rounded range stays inside it.
      length = std::min<std::uint64_t>(length, size_ - start);
      if (length < skip + want) return CommandError{"a read past the end of the volume"};
      if (auto err = read_exact(start, std::span(bounce.get(), static_cast<std::size_t>(length)))) return err;
      std::memcpy(buffer.data(), bounce.get() + skip, want);
      buffer = buffer.subspan(want);
      offset += want;
    }
    return std::nullopt;
  }

 private:
  MaybeError read_exact(std::uint64_t offset, std::span<std::byte> buffer) {
    // A volume refuses a read that is off its sectors; so that a slip here
    // shows the same everywhere, it is refused before the system sees it.
    if (offset % align_ != 0 || buffer.size() % align_ != 0 ||
        reinterpret_cast<std::uintptr_t>(buffer.data()) % align_ != 0) {
      return CommandError{"a read off the volume's sectors"};
    }
    while (!buffer.empty()) {
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MOST_PER_CALL));
      DWORD got = 0;
      if (!ReadFile(handle_.get(), buffer.data(), want, &got, &at)) return CommandError{failure("reading")};
      if (got == 0) return CommandError{"the volume ended early"};
      buffer = buffer.subspan(got);
      offset += got;
    }
    return std::nullopt;
  }

  UniqueHandle handle_;
  std::uint64_t size_;
  std::uint32_t align_;
};

// Opened with an identification-only impersonation level, so that a name
// which turns out to be a pipe never lends this (possibly elevated)
// process's rights to whoever serves it.
constexpr DWORD OPEN_FLAGS = FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Fallible<std::unique_ptr<VolumeSource>> open_volume(const NativePath& path) {
  UniqueHandle handle(
      CreateFileW(wide(path.bytes()).c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING, OPEN_FLAGS, nullptr));
  if (!handle.valid()) return open_failure(GetLastError());
  if (GetFileType(handle.get()) != FILE_TYPE_DISK) return CommandError{error_code::NOT_A_FILE};

  DWORD returned = 0;
  GET_LENGTH_INFORMATION length{};
  if (!DeviceIoControl(handle.get(), IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length, &returned,
                       nullptr) ||
      length.Length.QuadPart <= 0) {
    return CommandError{failure("measuring the volume")};
  }
  // Without it the file system may refuse reads of the volume's last
  // sectors (past its own idea of its end).
  DeviceIoControl(handle.get(), FSCTL_ALLOW_EXTENDED_DASD_IO, nullptr, 0, nullptr, 0, &returned, nullptr);

  // A sector size the disk cannot state, or one that makes no sense, is
  // taken as 4096: a multiple of every real one.
  std::uint32_t sector = 4096;
  DISK_GEOMETRY geometry{};
  if (DeviceIoControl(handle.get(), IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry, sizeof geometry, &returned,
                      nullptr)) {
    const DWORD s = geometry.BytesPerSector;
    if (s >= 512 && s <= 65536 && (s & (s - 1)) == 0) sector = static_cast<std::uint32_t>(s);
  }
  const auto size = static_cast<std::uint64_t>(length.Length.QuadPart);
  // A volume's length is whole sectors: a guessed size it does not divide
  // is too large, and would make its last sectors unreadable.
  while (sector > 512 && size % sector != 0) sector /= 2;
  return std::unique_ptr<VolumeSource>(std::make_unique<HandleVolume>(std::move(handle), size, sector));
}

Fallible<std::unique_ptr<VolumeSource>> open_image(const NativePath& path, std::uint32_t sector) {
  if (other_device(path.bytes())) return CommandError{error_code::NOT_A_FILE};
  // The extended form, so that "aux.img" is that file and not a device.
  // Backup semantics open a folder too, so that it is refused below as what
  // it is; a link is opened as itself and refused, as on Linux.
  const std::wstring name = listing::extended_form(wide(path.bytes()));
  UniqueHandle handle(CreateFileW(name.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                                  OPEN_FLAGS | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.valid()) return open_failure(GetLastError());
  // A pipe, a console or a device (CON, COM1, NUL) is no image, and could
  // wait forever.
  if (GetFileType(handle.get()) != FILE_TYPE_DISK) return CommandError{error_code::NOT_A_FILE};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle.get(), &info)) return CommandError{failure("opening")};
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return CommandError{error_code::NOT_A_FILE};
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle.get(), &size) || size.QuadPart < 0) return CommandError{failure("measuring the image")};
  return std::unique_ptr<VolumeSource>(
      std::make_unique<HandleVolume>(std::move(handle), static_cast<std::uint64_t>(size.QuadPart), sector));
}

}  // namespace

Fallible<std::unique_ptr<VolumeSource>> open_image_by_sectors(const NativePath& path, std::uint32_t sector) {
  if (sector == 0 || (sector & (sector - 1)) != 0) return CommandError{error_code::INVALID_PATH};
  return open_image(path, sector);
}

Fallible<std::unique_ptr<VolumeSource>> open_volume_source(const NativePath& path) {
  if (path.empty() || path.bytes().find('\0') != std::string::npos) return CommandError{error_code::NOT_FOUND};
  return is_volume_device(path.bytes()) ? open_volume(path) : open_image(path, 1);
}

}  // namespace quillmoor::ntfs
