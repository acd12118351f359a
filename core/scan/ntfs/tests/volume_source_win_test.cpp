#include "core/scan/ntfs/volume_source.hpp"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/error_codes.hpp"
#include "core/base/utf8.hpp"
#include "core/scan/ntfs/ntfs_scan.hpp"
#include "core/scan/ntfs/tests/synthetic_volume.hpp"
#include "core/scan/ntfs/volume_source_win.hpp"
#include "core/scan/tests/test_tree.hpp"

namespace quillmoor::ntfs {
namespace {

using quillmoor::testing::TempTree;

std::wstring wide(const std::string& native) {
  const std::u16string units = wtf8_to_utf16(native);
  return std::wstring(units.begin(), units.end());
}

// A file of `size` bytes, each its offset's low byte mixed with its
// high bits, so that a read from the wrong place shows.
void write_bytes(const std::string& path, const std::vector<std::byte>& bytes);

std::vector<std::byte> write_pattern(const std::string& path, std::size_t size) {
  std::vector<std::byte> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::byte>((i ^ (i >> 9) ^ (i >> 17)) & 0xFF);
  write_bytes(path, bytes);
  return bytes;
}

void write_bytes(const std::string& path, const std::vector<std::byte>& bytes) {
  const std::size_t size = bytes.size();
  // The extended form, so that "aux.img" is made as a file, not opened as
  // a device.
  HANDLE file = CreateFileW((L"\\\\?\\" + wide(path)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  EXPECT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(size), &put, nullptr));
  CloseHandle(file);
}

std::string error_of(const Fallible<std::unique_ptr<VolumeSource>>& opened) {
  if (const auto* e = std::get_if<CommandError>(&opened)) return e->text;
  return "(opened)";
}

TEST(VolumeSourceWin, AnImageIsReadAtAnyOffsetAndLength) {
  TempTree tree;
  const std::string path = tree.at("volume.img");
  const std::vector<std::byte> bytes = write_pattern(path, (3u << 20) + 777);
  auto opened = open_volume_source(NativePath(path));
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<VolumeSource>>(opened)) << error_of(opened);
  VolumeSource& source = *std::get<std::unique_ptr<VolumeSource>>(opened);
  EXPECT_EQ(source.size(), bytes.size());

  struct Range {
    std::uint64_t offset;
    std::size_t length;
  };
  for (const Range r : {Range{0, 512}, Range{1, 1}, Range{511, 1025}, Range{4096, 2u << 20},
                        Range{bytes.size() - 777, 777}, Range{bytes.size(), 0}}) {
    std::vector<std::byte> got(r.length);
    EXPECT_FALSE(source.read_at(r.offset, got)) << r.offset;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + static_cast<std::ptrdiff_t>(r.offset)))
        << r.offset << "+" << r.length;
  }
  // Past the end, even by one byte, or with an offset that would wrap.
  std::vector<std::byte> one(1);
  EXPECT_TRUE(source.read_at(bytes.size(), one));
  std::vector<std::byte> two(2);
  EXPECT_TRUE(source.read_at(bytes.size() - 1, two));
  EXPECT_TRUE(source.read_at(~std::uint64_t{0}, one));
}

// A volume's reads go to the system in whole sectors from aligned memory
// (the source refuses to issue any other); the caller still gets exactly
// the bytes it asked for, whatever its range and buffer.
TEST(VolumeSourceWin, AVolumeIsReadInWholeSectorsWhateverTheCallerAsks) {
  TempTree tree;
  const std::string path = tree.at("volume.img");
  const std::vector<std::byte> bytes = write_pattern(path, 4u << 20);
  for (const std::uint32_t sector : {512u, 4096u}) {
    SCOPED_TRACE(sector);
    auto opened = open_image_by_sectors(NativePath(path), sector);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<VolumeSource>>(opened)) << error_of(opened);
    VolumeSource& source = *std::get<std::unique_ptr<VolumeSource>>(opened);
    struct Range {
      std::uint64_t offset;
      std::size_t length;
      std::size_t misalign;  // the caller's buffer this far off an aligned address
    };
    const std::uint64_t end = bytes.size();
    const std::vector<Range> ranges{
        {0, 4096, 0},                   // aligned all through: read in place
        {0, 512, 1},                    // aligned range, buffer off
        {1, 1, 0},                      // inside one sector
        {511, 1025, 0},                 // across sectors
        {4095, (2u << 20) + 3, 0},      // across the bounce buffer's pieces
        {end - 1, 1, 3},                // the volume's last byte
        {end - 5000, 5000, 0},          // up to the end
        {(1u << 20) - 7, 1u << 20, 5},  // a piece that ends off a sector
    };
    for (const Range& r : ranges) {
      // VirtualAlloc: page-aligned, so `misalign` is exactly the offset.
      std::byte* memory = static_cast<std::byte*>(
          VirtualAlloc(nullptr, r.length + r.misalign, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
      ASSERT_NE(memory, nullptr);
      const std::span<std::byte> got(memory + r.misalign, r.length);
      const MaybeError read = source.read_at(r.offset, got);
      EXPECT_FALSE(read) << r.offset << "+" << r.length << ": " << (read ? read->text : "");
      EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + static_cast<std::ptrdiff_t>(r.offset)))
          << r.offset << "+" << r.length;
      VirtualFree(memory, 0, MEM_RELEASE);
    }
    std::vector<std::byte> one(1);
    EXPECT_TRUE(source.read_at(end, one));
    std::vector<std::byte> two(2);
    EXPECT_TRUE(source.read_at(end - 1, two));
  }
}

// The whole reader over a volume read by sectors finds what it finds in
// memory.
TEST(VolumeSourceWin, TheReaderThroughSectorsFindsWhatItFindsInMemory) {
  using namespace testing;
  SyntheticOptions options;
  options.spare_records = 3000;
  options.mft_fragments = 3;
  SyntheticVolume volume(options);
  const std::uint64_t docs = volume.add_folder(ROOT_RECORD, u"Docs");
  volume.add_file(docs, u"a.bin", plain(40960));
  volume.add_file(docs, u"b.txt", resident(10));
  volume.add_name(volume.add_file(ROOT_RECORD, u"big", plain(1u << 20)), volume.ref(docs), u"big-link");
  std::vector<std::byte> image = volume.build();
  // A disk of 4096-byte sectors ends on one; the file system need not fill it.
  image.resize((image.size() + 4095) / 4096 * 4096);

  TempTree tree;
  write_bytes(tree.at("volume.img"), image);
  auto in_memory = memory_volume(image);
  ScanControl memory_control;
  auto expected = scan_volume(*in_memory, memory_control);
  ASSERT_TRUE(std::holds_alternative<VolumeScan>(expected)) << std::get<CommandError>(expected).text;
  const VolumeScan& e = std::get<VolumeScan>(expected);
  EXPECT_EQ(e.files, 4u);
  for (const std::uint32_t sector : {512u, 4096u}) {
    SCOPED_TRACE(sector);
    auto by_sectors = open_image_by_sectors(NativePath(tree.at("volume.img")), sector);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<VolumeSource>>(by_sectors)) << error_of(by_sectors);
    ScanControl sector_control;
    auto got = scan_volume(*std::get<std::unique_ptr<VolumeSource>>(by_sectors), sector_control);
    ASSERT_TRUE(std::holds_alternative<VolumeScan>(got)) << std::get<CommandError>(got).text;
    const VolumeScan& g = std::get<VolumeScan>(got);
    EXPECT_EQ(g.files, e.files);
    EXPECT_EQ(g.dirs, e.dirs);
    EXPECT_EQ(g.stats.records, e.stats.records);
    EXPECT_EQ(g.stats.bad_records, 0u);
    EXPECT_EQ(g.tree.root().size(), e.tree.root().size());
    EXPECT_EQ(g.tree.root().disk_size(), e.tree.root().disk_size());
    EXPECT_EQ(quillmoor::testing::child_names(g.tree.root()), quillmoor::testing::child_names(e.tree.root()));
  }
}

TEST(VolumeSourceWin, WhatIsNoImageIsRefusedWithoutWaiting) {
  TempTree tree;
  tree.dir("folder");
  write_pattern(tree.at("aux.img"), 4096);
  struct Case {
    std::string path;
    std::string error;
  };
  const std::vector<Case> cases{
      {tree.at("folder"), error_code::NOT_A_FILE},
      {tree.at("missing.img"), error_code::NOT_FOUND},
      {"", error_code::NOT_FOUND},
      {"NUL", error_code::NOT_A_FILE},
      // Devices that are no volume are never opened.
      {"\\\\.\\PhysicalDrive0", error_code::NOT_A_FILE},
      {"\\\\.\\pipe\\quillmoor-no-such-pipe", error_code::NOT_A_FILE},
      {"\\\\?\\GLOBALROOT\\Device\\Null", error_code::NOT_A_FILE},
      {"\\\\.\\COM1", error_code::NOT_A_FILE},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(open_volume_source(NativePath(c.path))), c.error) << c.path;
  // A name that would be a device in the plain form is the file it names.
  EXPECT_EQ(error_of(open_volume_source(NativePath(tree.at("aux.img")))), "(opened)");
}

TEST(VolumeSourceWin, AVolumeNameIsOpenedAsAVolumeOrRefusedWithAReason) {
  // Wine and an unelevated process cannot open a volume; an elevated one
  // can. Either way the answer is a source that reads whole sectors or a
  // failure, never a crash.
  auto opened = open_volume_source(NativePath("\\\\.\\C:"));
  if (auto* source = std::get_if<std::unique_ptr<VolumeSource>>(&opened)) {
    std::vector<std::byte> head(100);
    const MaybeError read = (*source)->read_at(3, head);
    if (!read) {
      // The boot sector's file system name sits at offset 3.
      const std::string name(reinterpret_cast<const char*>(head.data()), 4);
      ::testing::Test::RecordProperty("volume_c", name);
    }
  } else {
    ::testing::Test::RecordProperty("volume_c", error_of(opened));
  }
}

}  // namespace
}  // namespace quillmoor::ntfs
