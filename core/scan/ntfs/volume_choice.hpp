#pragma once
// Whether a scan root can be read from its volume's master file table
// instead of walked, and if so which volume to open and which folder inside
// it stands for the root. Only a local fixed NTFS volume qualifies, and only
// when nothing on the way from the volume's root to the scan root is a
// reparse point: the walk follows a link given as the root, the MFT read
// would not, so such roots stay with the walk.
//
// The rules are plain code over a narrow set of questions to the system
// (`VolumeQueries`), so they run under test on every platform; each
// platform answers the questions its own way (volume_choice_win.cpp asks
// Win32; Linux never reads a volume for a scan and says so at once).
//
// Threads: no state; callable from any thread. A `VolumeQueries` is used
// by one call at a time.
#include <optional>
#include <string>
#include <string_view>

#include "core/base/native_text.hpp"

namespace quillmoor::ntfs {

// Where an MFT read of a scan root starts.
struct VolumeChoice {
  // The volume as open_volume_source takes it: "\\?\Volume{GUID}", no
  // trailing separator (with one it would name the volume's root folder).
  NativePath volume;
  // The scan root inside the volume, names joined by '\', "" for the
  // volume's root: what ScanOptions::root takes.
  std::string root;
  bool operator==(const VolumeChoice&) const = default;
};

// The system's answers the rules need. Paths are native (WTF-8), absolute,
// in the plain drive form ("C:\Users"), never in the extended-length form.
class VolumeQueries {
 public:
  virtual ~VolumeQueries() = default;
  // The mount path of the volume holding `path`: "C:\" or a folder where a
  // volume is mounted ("C:\mnt\data\"); nothing when the system cannot say.
  virtual std::optional<std::string> mount_of(const std::string& path) = 0;
  // The volume's own name for a mount path, "\\?\Volume{GUID}\".
  virtual std::optional<std::string> volume_name(const std::string& mount) = 0;
  // The file system's name as the system reports it ("NTFS", "FAT32").
  virtual std::string file_system(const std::string& mount) = 0;
  // Whether the volume is a fixed local drive (not removable, network,
  // optical or a RAM disk).
  virtual bool fixed(const std::string& mount) = 0;
  // Whether `path` names a folder that is no reparse point.
  virtual bool plain_folder(const std::string& path) = 0;
};

// The rules. `scan_root` is a root as the walk keeps it (walker.hpp's
// scan_root; on Windows made absolute as the walk makes it). Nothing when
// the walk must do: a path that is not "X:\..." (a share, a device, a
// relative path), a component that is not a plain name ("", ".", "..", or
// one with ':' or '/'), a mount the path does not start with, a volume
// that is not fixed or not NTFS or has no volume name, or any folder from
// the volume's root to the scan root (itself included) that is missing or
// is a reparse point.
std::optional<VolumeChoice> choose_volume_with(std::string_view scan_root, VolumeQueries& queries);

// Whether `path` names a whole volume rather than a file: "\\.\X:",
// "\\?\X:" or "\\?\Volume{GUID}" (either prefix), exactly, with no
// trailing separator.
bool is_volume_device(std::string_view path);

// The choice for the running system. Linux: always nothing (the walk).
std::optional<VolumeChoice> choose_volume(const NativePath& scan_root);

}  // namespace quillmoor::ntfs
