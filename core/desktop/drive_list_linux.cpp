// Linux: the drives are the mounted local disk file systems of the mount
// table (see mount_table.hpp for the choice), measured with statvfs and
// counted as df counts them (volume_space), labelled
// from udev's /dev/disk/by-label links and flagged removable from sysfs.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "core/desktop/drive_list.hpp"
#include "core/desktop/mount_table.hpp"

namespace quillmoor {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// udev writes unsafe bytes of a label as "\xNN" in the link's name.
std::string decode_udev_name(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && hex_digit(name[i + 2]) >= 0 &&
        hex_digit(name[i + 3]) >= 0) {
      out += static_cast<char>(hex_digit(name[i + 2]) * 16 + hex_digit(name[i + 3]));
      i += 3;
    } else {
      out += name[i];
    }
  }
  return out;
}

struct DirClose {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

class SystemMountProbe : public MountProbe {
 public:
  std::optional<VolumeSpace> space(const std::string& mount_point) override {
    struct statvfs vfs {};
    if (::statvfs(mount_point.c_str(), &vfs) != 0) return std::nullopt;
    return volume_space(BlockCounts{vfs.f_frsize, vfs.f_bsize, vfs.f_blocks, vfs.f_bfree, vfs.f_bavail});
  }

  bool is_directory(const std::string& mount_point) override {
    struct stat st {};
    return ::stat(mount_point.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  std::optional<std::uint64_t> block_device(const std::string& source) override {
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return std::nullopt;
    return (static_cast<std::uint64_t>(major(st.st_rdev)) << 32) | minor(st.st_rdev);
  }

  bool removable(std::uint64_t device) override {
    const std::string node =
        "/sys/dev/block/" + std::to_string(device >> 32) + ":" + std::to_string(device & 0xffffffffu);
    struct stat st {};
    // A partition carries no flag of its own: its disk's is one level up.
    const std::string flag =
        ::stat((node + "/partition").c_str(), &st) == 0 ? node + "/../removable" : node + "/removable";
    return read_file(flag).starts_with("1");
  }

  std::string label(std::uint64_t device) override {
    const std::string folder = "/dev/disk/by-label";
    std::unique_ptr<DIR, DirClose> dir(::opendir(folder.c_str()));
    if (!dir) return "";
    while (const dirent* entry = ::readdir(dir.get())) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat st {};
      if (::stat((folder + "/" + std::string(name)).c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) continue;
      const std::uint64_t number = (static_cast<std::uint64_t>(major(st.st_rdev)) << 32) | minor(st.st_rdev);
      if (number == device) return decode_udev_name(name);
    }
    return "";
  }
};

}  // namespace

std::vector<DriveInfo> list_drives() {
  SystemMountProbe probe;
  return select_drives(parse_mountinfo(read_file("/proc/self/mountinfo")), probe);
}

}  // namespace quillmoor
