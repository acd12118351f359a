/*
 * Checks whether a scan root can be read through an NTFS volume's MFT: the answer is a volume
 * device plus the folder inside it, or nothing, which means the ordinary walk. Roots go into
 * choose_volume_with, and FakeQueries answers its questions from tables keyed by upper-cased path.
 * The fake also judges its caller, failing the test when a path on a drive not listed as fixed is
 * asked about, and logs the folder questions so that their order can be compared. What counts as a
 * whole volume is tested apart, on strings alone.
 */
#include "core/scan/ntfs/volume_choice.hpp"

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillmoor::ntfs {
namespace {

const std::string VOLUME_C = "\\\\?\\Volume{0a1b2c3d-0000-1111-2222-333344445555}\\";
const std::string VOLUME_D = "\\\\?\\Volume{9f8e7d6c-aaaa-bbbb-cccc-ddddeeeeffff}\\";

struct FakeMount {
  std::string reported;  // as the system spells it back
  std::optional<std::string> volume;
  std::string file_system = "NTFS";
  bool fixed = true;
};

// Folds ASCII only. The UTF-8 bytes of other letters pass through, which is why the folder table
// lists Фото unchanged among upper-case names.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string upper(std::string s) {
  for (char& c : s) c = upper(c);
  return s;
}

// A small machine: C: (NTFS, fixed) with D: mounted at C:\mnt\data, E:
// (FAT32), F: (removable NTFS). Folders are plain unless listed as links.
class FakeQueries : public VolumeQueries {
 public:
  std::map<std::string, FakeMount> mounts{
      {"C:\\", {"C:\\", VOLUME_C}},
      {"C:\\MNT\\DATA\\", {"C:\\mnt\\data\\", VOLUME_D}},
      {"E:\\", {"E:\\", "\\\\?\\Volume{11111111-2222-3333-4444-555555555555}\\", "FAT32"}},
      {"F:\\", {"F:\\", "\\\\?\\Volume{66666666-7777-8888-9999-000000000000}\\", "NTFS", false}},
  };
  // Links are listed here as well as in `links`, and LINK\INNER is plain by itself, so a root
  // below a link is refused only if the link above it is checked. E:\X and F:\X exist so that
  // their refusal comes from the drive, not from a missing folder.
  std::set<std::string> folders{
      "C:\\USERS", "C:\\USERS\\ME", "C:\\USERS\\ME\\Фото",   "C:\\USERS\\LINK", "C:\\USERS\\LINK\\INNER",
      "C:\\MNT",   "C:\\MNT\\DATA", "C:\\MNT\\DATA\\PHOTOS", "C:\\JUNCTION",    "C:\\AUX",
      "E:\\X",     "F:\\X"};
  std::set<std::string> links{"C:\\USERS\\LINK", "C:\\JUNCTION"};
  std::vector<std::string> asked;  // every plain_folder question, in order

  std::optional<std::string> mount_of(const std::string& path) override {
    // A drive that is not fixed (a network one) is never asked about paths.
    const auto drive = mounts.find(upper(path.substr(0, 3)));
    EXPECT_TRUE(drive != mounts.end() && drive->second.fixed) << "asked about " << path;
    // The longest mount the path lies under, case aside.
    const std::string key = upper(path) + (path.ends_with('\\') ? "" : "\\");
    const FakeMount* best = nullptr;
    std::size_t best_size = 0;
    for (const auto& [name, mount] : mounts) {
      if (key.starts_with(name) && name.size() > best_size) {
        best = &mount;
        best_size = name.size();
      }
    }
    if (best == nullptr) return std::nullopt;
    return best->reported;
  }
  std::optional<std::string> volume_name(const std::string& mount) override { return find(mount).volume; }
  std::string file_system(const std::string& mount) override { return find(mount).file_system; }
  // Unlike find(), this answers a plain no for an unknown mount, so asking about a drive that does
  // not exist, such as G:, is no failure.
  bool fixed(const std::string& mount) override {
    auto it = mounts.find(upper(mount));
    return it != mounts.end() && it->second.fixed;
  }
  bool plain_folder(const std::string& path) override {
    asked.push_back(path);
    return folders.contains(upper(path)) && !links.contains(upper(path));
  }

 private:
  FakeMount& find(const std::string& mount) {
    auto it = mounts.find(upper(mount));
    if (it == mounts.end()) ADD_FAILURE() << "asked about " << mount << ", which is no mount";
    return it->second;
  }
};

struct Case {
  std::string root;
  std::optional<VolumeChoice> expected;
};

// Cuts the final backslash of the system's volume name: with it the path names the root folder,
// not the device, and is_volume_device refuses it.
VolumeChoice on(const std::string& volume, std::string root) {
  return VolumeChoice{NativePath(volume.substr(0, volume.size() - 1)), std::move(root)};
}

TEST(VolumeChoice, TheRulesPickTheVolumeAndTheFolderInsideItOrTheWalk) {
  // The entry with an explicit length of 14 holds the 11 characters of C:\Users\me, a NUL, an x
  // and the literal's own closing NUL. Without the length the string would end at the first NUL
  // and become a root that is accepted.
  const std::vector<Case> cases{
      {"C:\\", on(VOLUME_C, "")},
      {"C:\\Users\\me", on(VOLUME_C, "Users\\me")},
      {"C:\\Users\\me\\", on(VOLUME_C, "Users\\me")},
      {"\\\\?\\C:\\Users\\me", on(VOLUME_C, "Users\\me")},
      // The root's own spelling goes to the volume's case-blind match.
      {"c:\\users\\ME", on(VOLUME_C, "users\\ME")},
      {"C:\\Users\\me\\Фото", on(VOLUME_C, "Users\\me\\Фото")},
      {"C:\\aux", on(VOLUME_C, "aux")},
      // A folder where another volume is mounted is that volume's root.
      {"C:\\mnt\\data", on(VOLUME_D, "")},
      {"C:\\mnt\\data\\photos", on(VOLUME_D, "photos")},
      {"C:\\MNT\\Data\\photos", on(VOLUME_D, "photos")},
      // Links on the way, or as the root: the walk follows them, the MFT
      // read could not.
      {"C:\\Users\\link", std::nullopt},
      {"C:\\Users\\link\\inner", std::nullopt},
      {"C:\\junction", std::nullopt},
      {"C:\\missing", std::nullopt},
      // Not NTFS, not fixed.
      {"E:\\x", std::nullopt},
      {"F:\\x", std::nullopt},
      {"G:\\", std::nullopt},  // the system knows no mount for it
      // Not a plain absolute drive path.
      {"", std::nullopt},
      {"C:", std::nullopt},
      {"C:Users", std::nullopt},
      {"Users\\me", std::nullopt},
      {"\\Users\\me", std::nullopt},
      {"C:/Users/me", std::nullopt},
      {"C:\\Users/me", std::nullopt},
      {"C:\\Users\\..\\Users\\me", std::nullopt},
      {"C:\\Users\\.\\me", std::nullopt},
      {"C:\\Users\\\\me", std::nullopt},
      {"C:\\Users\\me\\\\", std::nullopt},
      {"C:\\Users\\me:stream", std::nullopt},
      {std::string("C:\\Users\\me\0x", 14), std::nullopt},
      {"\\\\server\\share\\x", std::nullopt},
      {"\\\\?\\UNC\\server\\share\\x", std::nullopt},
      {"\\\\.\\C:", std::nullopt},
      {"\\\\?\\Volume{0a1b2c3d-0000-1111-2222-333344445555}\\Users", std::nullopt},
  };
  for (const Case& c : cases) {
    FakeQueries queries;
    EXPECT_EQ(choose_volume_with(c.root, queries), c.expected) << c.root;
  }
}

TEST(VolumeChoice, EveryFolderBelowTheMountIsCheckedFromTheTopDown) {
  FakeQueries queries;
  ASSERT_TRUE(choose_volume_with("C:\\mnt\\data\\photos", queries));
  // C:\mnt and C:\mnt\data are not asked about, since the checks start below the mount.
  EXPECT_EQ(queries.asked, std::vector<std::string>{"C:\\mnt\\data\\photos"});

  queries.asked.clear();
  EXPECT_FALSE(choose_volume_with("C:\\Users\\link\\inner", queries));
  // The inner folder is never asked about: the check stops at the first one that is not plain.
  EXPECT_EQ(queries.asked, (std::vector<std::string>{"C:\\Users", "C:\\Users\\link"}));
}

TEST(VolumeChoice, WhatTheSystemReportsAboutTheMountMustHoldUp) {
  struct Reply {
    const char* what;
    FakeMount mount;
  };
  const std::vector<Reply> replies{
      // A mount the root does not lie on (a substituted drive, a path
      // through a link): the folder inside would be a guess.
      {"another drive", {"D:\\", VOLUME_C}},
      {"a deeper folder", {"C:\\Users\\me\\deeper\\", VOLUME_C}},
      {"a sibling folder", {"C:\\Us\\", VOLUME_C}},
      {"no volume name", {"C:\\", std::nullopt}},
      {"a volume name without its separator", {"C:\\", VOLUME_C.substr(0, VOLUME_C.size() - 1)}},
      {"a drive letter as the volume", {"C:\\", "\\\\?\\C:\\"}},
      {"a device", {"C:\\", "\\\\.\\PhysicalDrive0\\"}},
      {"a malformed GUID", {"C:\\", "\\\\?\\Volume{0a1b2c3d-0000-1111-2222-33334444555z}\\"}},
      {"another file system", {"C:\\", VOLUME_C, "ReFS"}},
      {"a file system spelt otherwise", {"C:\\", VOLUME_C, "ntfs"}},
      {"a removable drive", {"C:\\", VOLUME_C, "NTFS", false}},
  };
  for (const Reply& reply : replies) {
    FakeQueries queries;
    queries.mounts = {{"C:\\", reply.mount},
                      {"D:\\", reply.mount},
                      {"C:\\USERS\\ME\\DEEPER\\", reply.mount},
                      {"C:\\US\\", reply.mount}};
    EXPECT_FALSE(choose_volume_with("C:\\Users\\me", queries)) << reply.what;
  }
  // The extended form the system may answer with is the same mount.
  FakeQueries queries;
  queries.mounts = {{"C:\\", {"\\\\?\\C:\\", VOLUME_C}}};
  EXPECT_EQ(choose_volume_with("C:\\Users\\me", queries), on(VOLUME_C, "Users\\me"));
}

TEST(VolumeChoice, OnlyAWholeVolumeCountsAsOne) {
  // One GUID has a 0 in place of its first dash, which keeps the length right, so checking length
  // and hex digits alone would not refuse it. Hex digits and drive letters count in either case.
  const std::vector<std::pair<std::string, bool>> cases{
      {"\\\\.\\C:", true},
      {"\\\\?\\z:", true},
      {"\\\\?\\Volume{0a1b2c3d-0000-1111-2222-333344445555}", true},
      {"\\\\.\\Volume{0A1B2C3D-0000-1111-2222-333344445555}", true},
      {"\\\\.\\C:\\", false},
      {"\\\\?\\Volume{0a1b2c3d-0000-1111-2222-333344445555}\\", false},
      {"\\\\?\\Volume{0a1b2c3d-0000-1111-2222-33334444555}", false},
      {"\\\\?\\Volume{0a1b2c3d-0000-1111-2222-33334444555g}", false},
      {"\\\\?\\Volume{0a1b2c3d00000-1111-2222-333344445555}", false},
      {"\\\\.\\PhysicalDrive0", false},
      {"\\\\.\\pipe\\x", false},
      {"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1", false},
      {"\\\\.\\1:", false},
      {"C:", false},
      {"C:\\image.ntfs", false},
      {"/dev/sda1", false},
      {"", false},
  };
  for (const auto& [path, volume] : cases) EXPECT_EQ(is_volume_device(path), volume) << path;
}

#ifndef _WIN32
TEST(VolumeChoice, LinuxAlwaysWalks) {
  EXPECT_FALSE(choose_volume(NativePath("/")));
  EXPECT_FALSE(choose_volume(NativePath("C:\\")));
}
#endif

}  // namespace
}  // namespace quillmoor::ntfs
