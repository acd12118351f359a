// The choice of method with the real reader behind it: an NTFS image file
// stands for the volume, opened by the platform's own volume source (so
// under Wine this reads through the Windows source), and only the choice
// of volume is made up.
#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/error_codes.hpp"
#include "core/scan/ntfs/mft_first_scan.hpp"
#include "core/scan/ntfs/tests/synthetic_volume.hpp"
#include "core/scan/tests/test_tree.hpp"
#include "core/scan/walker.hpp"

namespace quillmoor::ntfs {
namespace {

using quillmoor::testing::child_names;
using quillmoor::testing::TempTree;

// Users\me holds photo.jpg (12288), sub\x.bin (4096) and notes.txt (100);
// Other holds what must not show. `spare` free records make the MFT long
// enough to be read in several chunks.
// With `me_tag`, Users\me carries that reparse tag (a junction swapped in
// after the choice looked).
std::vector<std::byte> users_volume(std::uint64_t spare = 8, std::uint32_t me_tag = 0) {
  using namespace testing;
  SyntheticOptions options;
  options.spare_records = spare;
  SyntheticVolume volume(options);
  const std::uint64_t users = volume.add_folder(ROOT_RECORD, u"Users");
  const std::uint64_t me = volume.add_folder(users, u"me");
  if (me_tag != 0) volume.set_reparse(me, me_tag);
  volume.add_file(me, u"photo.jpg", plain(12288));
  volume.add_file(me, u"notes.txt", resident(100));
  volume.add_file(volume.add_folder(me, u"sub"), u"x.bin", plain(4096));
  volume.add_file(volume.add_folder(ROOT_RECORD, u"Other"), u"elsewhere.bin", plain(8192));
  return volume.build();
}

// The walk's side of each test: a folder unlike anything on the volume.
struct Walked {
  TempTree tree;
  Walked() { tree.file("walked.only", 7); }
  NativePath root() const { return NativePath(scan_root(tree.path())); }
};

std::string write_image(const TempTree& tree, const std::vector<std::byte>& bytes,
                        std::string_view name = "volume.img") {
  const std::string path = tree.at(name);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(out.good());
  return path;
}

VolumeAccess choosing(std::string volume, std::string root) {
  VolumeAccess access;
  access.choose = [volume, root](const NativePath&) -> std::optional<VolumeChoice> {
    return VolumeChoice{NativePath(volume), root};
  };
  return access;
}

TEST(MftFirstVolume, AVolumeThatReadsIsTheTreeAndNoWalkRuns) {
  Walked walked;
  TempTree images;
  const std::string image = write_image(images, users_volume());
  // The folder inside as the choice gives it, in the system's case or not.
  for (const char* root : {"Users\\me", "users\\ME"}) {
    ScanControl control;
    const MethodTree got = scan_mft_first(walked.root(), control, choosing(image, root));
    SCOPED_TRACE(root);
    EXPECT_EQ(got.method, ScanMethod::ntfs);
    EXPECT_EQ(child_names(got.tree.root()), (std::vector<std::string>{"photo.jpg", "sub", "notes.txt"}));
    EXPECT_EQ(got.tree.root().size(), 12288u + 4096u + 100u);
    EXPECT_EQ(control.files.load(), 3u);
    EXPECT_EQ(control.dirs.load(), 2u);
    EXPECT_EQ(control.bytes.load(), 12288u + 4096u + 100u);
  }
}

TEST(MftFirstVolume, WhatTheReaderRefusesIsWalked) {
  Walked walked;
  TempTree images;
  std::vector<std::byte> broken = users_volume();
  std::fill(broken.begin(), broken.begin() + 512, std::byte{0});  // no boot sector
  const std::string sound = write_image(images, users_volume());
  const std::string damaged = write_image(images, broken, "damaged.img");
  const std::string junction = write_image(images, users_volume(8, testing::TAG_MOUNT_POINT), "junction.img");
  struct Case {
    const char* what;
    std::string volume;
    std::string root;
  };
  const std::vector<Case> cases{
      {"no NTFS", damaged, "Users\\me"},
      {"a root the volume does not hold", sound, "Users\\nobody"},
      // The MFT read never follows a link; the walk follows its root.
      {"a root that became a junction", junction, "Users\\me"},
      {"a root below a junction", junction, "Users\\me\\sub"},
      {"a file as the root", sound, "Users\\me\\notes.txt"},
      {"no such volume", images.at("missing.img"), ""},
      {"a folder as the volume", images.path(), ""},
  };
  for (const Case& c : cases) {
    ScanControl control;
    const MethodTree got = scan_mft_first(walked.root(), control, choosing(c.volume, c.root));
    EXPECT_EQ(got.method, ScanMethod::walk) << c.what;
    EXPECT_EQ(child_names(got.tree.root()), std::vector<std::string>{"walked.only"}) << c.what;
    EXPECT_EQ(control.files.load(), 1u) << c.what;
    EXPECT_EQ(control.dirs.load(), 1u) << c.what;
  }
}

// Cancels the scan once the reader has read its boot sector and the MFT's
// own record.
class CancellingSource : public VolumeSource {
 public:
  CancellingSource(std::unique_ptr<VolumeSource> inner, ScanControl& control)
      : inner_(std::move(inner)), control_(control) {}
  MaybeError read_at(std::uint64_t offset, std::span<std::byte> buffer) override {
    if (reads_.fetch_add(1) >= 2) control_.cancel();
    return inner_->read_at(offset, buffer);
  }
  std::uint64_t size() const override { return inner_->size(); }

 private:
  std::unique_ptr<VolumeSource> inner_;
  ScanControl& control_;
  std::atomic<int> reads_{0};
};

TEST(MftFirstVolume, ACancelDuringTheReadEndsTheScanThere) {
  Walked walked;
  TempTree images;
  const std::string image = write_image(images, users_volume(20000));
  ScanControl control;
  VolumeAccess access = choosing(image, "Users\\me");
  access.open = [&control](const NativePath& volume) -> Fallible<std::unique_ptr<VolumeSource>> {
    auto opened = open_volume_source(volume);
    if (auto* failure = std::get_if<CommandError>(&opened)) return *failure;
    return std::unique_ptr<VolumeSource>(
        std::make_unique<CancellingSource>(std::move(std::get<std::unique_ptr<VolumeSource>>(opened)), control));
  };
  const MethodTree got = scan_mft_first(walked.root(), control, access);
  EXPECT_TRUE(control.is_cancelled());
  EXPECT_EQ(got.method, ScanMethod::ntfs);
  EXPECT_TRUE(got.tree.root().children().empty());
}

}  // namespace
}  // namespace quillmoor::ntfs
