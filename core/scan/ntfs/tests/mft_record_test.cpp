// A record is the unit a damaged volume is damaged in: these tests hand the
// record functions one real record made by ntfs-3g and crafted ones, good
// and bad, and check that a fault costs only what it touches (one attribute,
// or the record) and is never read past.
#include "core/scan/ntfs/mft_record.hpp"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace quillmoor::ntfs {
namespace {

using Bytes = std::vector<std::byte>;

// Writes the low `width` bytes of `value`, lowest first: 0x1234 in two bytes becomes 34 12. Higher
// bytes are dropped without notice. Nothing checks bounds, so at + width must lie within b, and
// width may be 8 at most, as a larger shift is undefined.
void put(Bytes& b, std::size_t at, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) b[at + i] = static_cast<std::byte>(value >> (8 * i));
}

// Works by UTF-16 unit, not by character, so a surrogate pair takes four bytes. No terminator is
// added, since the structures below store the length apart.
Bytes utf16(std::u16string_view text) {
  Bytes out;
  for (const char16_t c : text) {
    out.push_back(static_cast<std::byte>(c & 0xFF));
    out.push_back(static_cast<std::byte>(c >> 8));
  }
  return out;
}

// The inverse of utf16. An odd last byte is ignored, because the loop needs a full pair.
std::u16string text_of(std::span<const std::byte> units) {
  std::u16string out;
  for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
    out.push_back(
        static_cast<char16_t>(std::to_integer<unsigned>(units[i]) | std::to_integer<unsigned>(units[i + 1]) << 8));
  }
  return out;
}

// The record number takes the low 48 bits and the sequence the top 16, so ref(5, 5) is
// 0x0005000000000005. The record number is not masked: one above 48 bits would run into the
// sequence.
std::uint64_t ref(std::uint64_t record, std::uint16_t sequence) { return record | std::uint64_t{sequence} << 48; }

// Attributes laid out as NTFS writes them (8-byte aligned lengths).
Bytes resident(std::uint32_t type, std::u16string_view name, const Bytes& value) {
  // The name follows the 0x18-byte header and the value starts at the next multiple of 8. Unnamed
  // with 5 bytes, the value is at 0x18 and the attribute is 0x20 long; named Zone.Identifier (30
  // bytes), the value moves to 0x38. Byte 8 stays zero, which marks the attribute as resident.
  const std::size_t name_at = 0x18, value_at = (name_at + 2 * name.size() + 7) & ~std::size_t{7};
  Bytes a((value_at + value.size() + 7) & ~std::size_t{7});
  put(a, 0, type, 4);
  put(a, 4, a.size(), 4);
  put(a, 9, name.size(), 1);
  put(a, 0x0A, name_at, 2);
  // The exact length, without the padding: this is how a reader tells 5 bytes of data from the 8
  // they occupy.
  put(a, 0x10, value.size(), 4);
  put(a, 0x14, value_at, 2);
  const Bytes n = utf16(name);
  std::copy(n.begin(), n.end(), a.begin() + name_at);
  std::copy(value.begin(), value.end(), a.begin() + value_at);
  return a;
}

// Defaults describe an empty first extent, so a test names just the fields it is about. Nothing
// makes the fields agree with each other, and the malformed cases rely on that.
struct NonResidentFields {
  std::uint16_t flags = 0;  // 0x0001 compressed, 0x8000 sparse
  std::uint64_t lowest_vcn = 0, highest_vcn = 0;
  std::uint64_t allocated = 0, size = 0, compressed = 0;
  // Used whatever VCN range the other fields claim. The tests compare at most the length and first
  // byte of the pairs and never turn them into clusters.
  Bytes pairs = {std::byte{0x11}, std::byte{0x01}, std::byte{0x10}, std::byte{0x00}};
};

Bytes non_resident(std::uint32_t type, std::u16string_view name, const NonResidentFields& f) {
  // Compressed and sparse attributes have one more 8-byte field, the compressed size at 0x40,
  // which pushes the name and the pairs back. Unnamed with the default pairs, a plain attribute is
  // 0x48 bytes long and a compressed one 0x50.
  const std::size_t header = (f.flags & 0x8001) != 0 ? 0x48 : 0x40;
  const std::size_t pairs_at = (header + 2 * name.size() + 7) & ~std::size_t{7};
  Bytes a((pairs_at + f.pairs.size() + 7) & ~std::size_t{7});
  put(a, 0, type, 4);
  put(a, 4, a.size(), 4);
  // The non-resident mark, which decides how everything from 0x10 on is read.
  put(a, 8, 1, 1);
  put(a, 9, name.size(), 1);
  put(a, 0x0A, header, 2);
  put(a, 0x0C, f.flags, 2);
  put(a, 0x10, f.lowest_vcn, 8);
  put(a, 0x18, f.highest_vcn, 8);
  put(a, 0x20, pairs_at, 2);
  put(a, 0x28, f.allocated, 8);
  put(a, 0x30, f.size, 8);
  // The initialized size, set equal to the data size: the stream counts as written to its end.
  put(a, 0x38, f.size, 8);
  // Written only for the long header; in the short one 0x40 already belongs to the name or the
  // pairs.
  if (header == 0x48) put(a, 0x40, f.compressed, 8);
  const Bytes n = utf16(name);
  std::copy(n.begin(), n.end(), a.begin() + header);
  std::copy(f.pairs.begin(), f.pairs.end(), a.begin() + pairs_at);
  return a;
}

Bytes file_name(std::uint64_t parent, NameSpace ns, std::u16string_view name, std::uint32_t reparse_tag = 0) {
  // The fixed part of a FILE_NAME value; the characters follow at 0x42. For "f.txt" the value is
  // 0x42 + 10 = 76 bytes, and the attribute around it is 0x68. Times and sizes stay zero.
  Bytes v(0x42);
  put(v, 0, parent, 8);
  if (reparse_tag != 0) {
    // 0x400 is the reparse-point bit of the file attributes. The tag after it shares its place
    // with another field, so it means a tag only when this bit is set.
    put(v, 0x38, 0x400, 4);
    put(v, 0x3C, reparse_tag, 4);
  }
  // Counted in UTF-16 units in a single byte, so a name may have 255 at most.
  put(v, 0x40, name.size(), 1);
  put(v, 0x41, static_cast<std::uint8_t>(ns), 1);
  const Bytes n = utf16(name);
  v.insert(v.end(), n.begin(), n.end());
  return resident(0x30, u"", v);
}

// A reparse point's value with the tag in its first four bytes and the rest zero.
Bytes tag(std::uint32_t value) {
  Bytes v(12);
  put(v, 0, value, 4);
  return v;
}

constexpr std::uint16_t IN_USE = 1, DIRECTORY = 2;

// A 1024-byte record holding `attributes`, as a volume has it after its
// fixups were applied (the header as mkntfs writes it).
Bytes record(std::initializer_list<Bytes> attributes, std::uint16_t flags = IN_USE, std::uint64_t base = 0,
             std::size_t size = 1024) {
  // The attributes and the 8 bytes after them must fit in `size`, as nothing here checks. With
  // NAME alone they end at 0x38 + 0x68 = 0xA0, so the used size is 0xA8.
  Bytes r(size);
  put(r, 0, 0x454C4946, 4);  // "FILE"
  put(r, 4, 0x30, 2);
  // One entry for the sequence number and one for each 512-byte stretch: 3 for 1024 bytes, 9 for
  // 4096.
  put(r, 6, size / 512 + 1, 2);
  // DigestsWhatAScanNeeds expects this 7 back from each of its records.
  put(r, 0x10, 7, 2);  // sequence
  put(r, 0x14, 0x38, 2);
  put(r, 0x16, flags, 2);
  put(r, 0x1C, size, 4);
  put(r, 0x20, base, 8);
  std::size_t at = 0x38;
  for (const Bytes& a : attributes) {
    std::copy(a.begin(), a.end(), r.begin() + static_cast<std::ptrdiff_t>(at));
    at += a.size();
  }
  // The end marker is a type with no length after it. The used size takes in 8 bytes for it, which
  // keeps it a multiple of 8.
  put(r, at, 0xFFFFFFFF, 4);
  put(r, 0x18, at + 8, 4);
  return r;
}

// Protects a record as it lies on disk: the last two bytes of every 512
// move into the update-sequence array and the sequence number takes their
// place.
Bytes protect(Bytes r, std::uint16_t usn) {
  const std::size_t usa = 0x30;
  put(r, usa, usn, 2);
  for (std::size_t i = 0; i < r.size() / 512; ++i) {
    // The check of each stretch is its last two bytes: 510 and 1022 in a 1024-byte record.
    const std::size_t end = (i + 1) * 512 - 2;
    // Save first, then overwrite: once the sequence number is in place, the original bytes exist
    // only in the array.
    r[usa + 2 + 2 * i] = r[end];
    r[usa + 3 + 2 * i] = r[end + 1];
    put(r, end, usn, 2);
  }
  return r;
}

// Record 66 of an 8 MiB image from mkntfs and ntfs-3g, as read from disk: a
// 100,000-byte file "big.bin" in the root, hard-linked as "dir/link.bin"
// (the folder is record 64), both names POSIX. Its used bytes, the rest
// zero but the second stretch's update sequence number.
Bytes real_record() {
  static constexpr std::string_view HEX =
      "46494c4530000300000000000000000001000200380001001002000000040000"
      "0000000000000000050000004200000036000000000000001000000048000000"
      "00000000000000003000000018000000be5ed36cee8edd01c820d56cee8edd01"
      "5cd6d76cee8edd01be5ed36cee8edd0120000000000000000000000000000000"
      "3000000068000000000000000000030050000000180001000500000000000500"
      "be5ed36cee8edd01be5ed36cee8edd01be5ed36cee8edd01be5ed36cee8edd01"
      "0090010000000000000000000000000020000000000000000700620069006700"
      "2e00620069006e00300000007000000000000000000004005200000018000100"
      "4000000000000100be5ed36cee8edd01c820d56cee8edd01c820d56cee8edd01"
      "be5ed36cee8edd010090010000000000a0860100000000002000000000000000"
      "08006c0069006e006b002e00620069006e000000480000005000000068000000"
      "0000000000000100500000001800000001000480140000002400000000000000"
      "3400000001020000000000052000000020020000010200000000000520000000"
      "2002000002001c000100000000031400ff011f00010100000000000100000000"
      "8000000048000000010040000000020000000000000000001800000000000000"
      "40000000000000000090010000000000a086010000000000a086010000003600"
      "2119690100000000ffffffff00000000";
  // The hex ends after the used bytes, and the vector's zeros supply the rest of the record.
  Bytes r(1024);
  for (std::size_t i = 0; i < HEX.size() / 2; ++i) {
    r[i] = static_cast<std::byte>(std::stoi(std::string(HEX.substr(2 * i, 2)), nullptr, 16));
  }
  // The second stretch's check lies past the hex. Without it apply_fixups would find a zero where
  // it needs the sequence number and refuse the record.
  put(r, 1022, 0x0036, 2);
  return r;
}

TEST(MftRecord, ReadsARealRecordWithTwoNames) {
  Bytes r = real_record();
  // Has to come before the digest: until then the last two bytes of each stretch hold the sequence
  // number instead of the record's own.
  ASSERT_TRUE(apply_fixups(r, 512));
  EXPECT_EQ(r[510], std::byte{0});  // the saved bytes are back
  RecordDigest d;
  ASSERT_EQ(digest_record(r, d), DigestStatus::ok);
  EXPECT_TRUE(d.in_use);
  EXPECT_FALSE(d.directory);
  EXPECT_EQ(d.sequence, 1);
  // A zero reference means that this is a base record and not an extension of another.
  EXPECT_EQ(d.base, FileReference{});
  ASSERT_EQ(d.names.size(), 2u);
  EXPECT_EQ(text_of(d.names[0].utf16), u"big.bin");
  EXPECT_EQ(d.names[0].parent, (FileReference{5, 5}));
  EXPECT_EQ(d.names[0].name_space, NameSpace::posix);
  EXPECT_EQ(text_of(d.names[1].utf16), u"link.bin");
  EXPECT_EQ(d.names[1].parent, (FileReference{64, 1}));
  // The size and the allocation come from the DATA attribute. The name for "big.bin" carries a
  // size of its own, and sizes in names can lag behind.
  EXPECT_TRUE(d.has_data);
  EXPECT_EQ(d.data.size, 100000u);
  EXPECT_EQ(d.data.allocated, 102400u);
  EXPECT_EQ(d.streams, 0u);
  EXPECT_FALSE(d.has_reparse);
  EXPECT_EQ(d.bad_attributes, 0u);

  const auto extents = unnamed_data_extents(r);
  ASSERT_EQ(extents.size(), 1u);
  EXPECT_EQ(extents[0].lowest_vcn, 0u);
  EXPECT_EQ(extents[0].data_size, 100000u);
  // An ASSERT, because the next line indexes into the pairs.
  ASSERT_GE(extents[0].pairs.size(), 4u);
  EXPECT_EQ(extents[0].pairs[0], std::byte{0x21});
}

// Each case gives a record as it lies on disk and says whether the fixups must hold. The refused
// ones check that the record comes back byte for byte as it was, even when the first stretch is
// sound and only the second fails.
TEST(MftRecord, FixupsRestoreEveryStretchOrLeaveTheRecordAlone) {
  struct Case {
    const char* what;
    Bytes disk;
    bool ok;
    std::uint32_t bytes_per_sector = 512;
  };
  // Takes the record by value, so `good` stays whole for the cases after it.
  auto with = [](Bytes r, std::size_t at, std::uint64_t value, std::size_t width) {
    put(r, at, value, width);
    return r;
  };
  const Bytes good = protect(record({file_name(ref(5, 5), NameSpace::win32, u"a")}), 0x1234);
  // A 1024-byte record needs an array of exactly 3 entries, so counts of 2 and 4 are refused. An
  // array at 0x1FC would run to 0x201, over the check at 510; one at 4 would cover its own count
  // at 6. 1000 bytes are no whole number of stretches.
  const Case cases[] = {
      {"a 1024-byte record", good, true},
      {"a 4096-byte record (4096-byte sectors: still 512-byte stretches)",
       protect(record({file_name(ref(5, 5), NameSpace::win32, u"a")}, IN_USE, 0, 4096), 9), true, 4096},
      {"a torn write: the second stretch is from an older write", with(good, 1022, 0x1233, 2), false},
      {"the first stretch's check spoilt", with(good, 510, 0, 2), false},
      {"an array one entry short", with(good, 6, 2, 2), false},
      {"an array one entry long", with(good, 6, 4, 2), false},
      {"an array at an odd offset", with(good, 4, 0x31, 2), false},
      {"an array over the first check", with(good, 4, 0x1FC, 2), false},
      {"an array over the header's count", with(good, 4, 0x04, 2), false},
      {"not a FILE record (BAAD)", with(good, 0, 0x44414142, 4), false},
      {"a record of 1000 bytes", Bytes(good.begin(), good.begin() + 1000), false},
      {"nothing", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // apply_fixups works in place, so it gets a copy and c.disk stays as the reference.
    Bytes r = c.disk;
    ASSERT_EQ(apply_fixups(r, c.bytes_per_sector), c.ok);
    if (c.ok) {
      // The records are zero at these places before protect, and both sequence numbers used have a
      // nonzero low byte, so a zero here shows that the saved byte was put back.
      for (std::size_t i = 0; i < r.size() / 512; ++i) EXPECT_EQ(r[(i + 1) * 512 - 2], std::byte{0}) << i;
    } else {
      EXPECT_EQ(r, c.disk);  // nothing half-fixed to be mistaken for data
    }
  }
}

// What a digest says, in a form a table can spell.
struct Expected {
  // The defaults are a record in use with nothing in it, so a case spells out just what differs.
  // The designated initializers must follow the order of these fields.
  bool in_use = true;
  bool directory = false;
  FileReference base{};
  std::vector<std::u16string> names = {};
  bool has_data = false;
  StreamSizes data{};
  std::uint32_t streams = 0;
  StreamSizes stream_total{};
  bool has_reparse = false;
  std::uint32_t reparse_tag = 0;
  std::uint32_t bad_attributes = 0;
};

// Names are compared in record order by their text alone; their parents and namespaces are not
// looked at, nor is the sequence, which a caller must check itself.
void expect_digest(const RecordDigest& d, const Expected& e) {
  EXPECT_EQ(d.in_use, e.in_use);
  EXPECT_EQ(d.directory, e.directory);
  EXPECT_EQ(d.base, e.base);
  std::vector<std::u16string> names = {};
  for (const RecordName& n : d.names) names.push_back(text_of(n.utf16));
  EXPECT_EQ(names, e.names);
  EXPECT_EQ(d.has_data, e.has_data);
  EXPECT_EQ(d.data.size, e.data.size);
  EXPECT_EQ(d.data.allocated, e.data.allocated);
  EXPECT_EQ(d.streams, e.streams);
  EXPECT_EQ(d.stream_total.size, e.stream_total.size);
  EXPECT_EQ(d.stream_total.allocated, e.stream_total.allocated);
  EXPECT_EQ(d.has_reparse, e.has_reparse);
  EXPECT_EQ(d.reparse_tag, e.reparse_tag);
  EXPECT_EQ(d.bad_attributes, e.bad_attributes);
}

// The name most records here share: parent ref(5, 5), the root folder, and a namespace that serves
// as both long and DOS name, so it has to show up in the digest.
const Bytes NAME = file_name(ref(5, 5), NameSpace::win32_and_dos, u"f.txt");

TEST(MftRecord, DigestsWhatAScanNeeds) {
  struct Case {
    const char* what;
    Bytes record;
    Expected expected;
  };
  // VCNs 0 to 2 are three clusters, 12288 bytes if a cluster is 4096, and 10000 of them are data.
  const NonResidentFields plain{.highest_vcn = 2, .allocated = 12288, .size = 10000};
  // Sizes read {size, allocated}. Data inside the record allocates nothing, hence {5, 0}.
  // Compressed and sparse streams report the compressed size as allocated, 8192 and not 65536.
  // Named streams add up apart from the unnamed one: 26 + 10000 = 10026 bytes, with 12288
  // allocated by the second alone.
  const Case cases[] = {
      {"a small file kept in its record",
       record({NAME, resident(0x80, u"", Bytes(5))}),
       {.names = {u"f.txt"}, .has_data = true, .data = {5, 0}}},
      {"a file in clusters",
       record({NAME, non_resident(0x80, u"", plain)}),
       {.names = {u"f.txt"}, .has_data = true, .data = {10000, 12288}}},
      {"a compressed file takes its compressed size",
       record({NAME, non_resident(
                         0x80, u"",
                         {.flags = 0x0001, .highest_vcn = 15, .allocated = 65536, .size = 60000, .compressed = 8192})}),
       {.names = {u"f.txt"}, .has_data = true, .data = {60000, 8192}}},
      {"a sparse file takes its compressed size",
       record(
           {NAME,
            non_resident(
                0x80, u"",
                {.flags = 0x8000, .highest_vcn = 255, .allocated = 1u << 20, .size = 1u << 20, .compressed = 4096})}),
       {.names = {u"f.txt"}, .has_data = true, .data = {1u << 20, 4096}}},
      {"a later extent adds nothing (its sizes are the first one's)",
       record({non_resident(0x80, u"", {.lowest_vcn = 3, .highest_vcn = 5, .allocated = 1, .size = 1})}, IN_USE,
              ref(40, 3)),
       {.base = {40, 3}}},
      {"alternate streams counted apart from the unnamed one",
       record({NAME, resident(0x80, u"", Bytes(3)), resident(0x80, u"Zone.Identifier", Bytes(26)),
               non_resident(0x80, u"big", plain)}),
       {.names = {u"f.txt"}, .has_data = true, .data = {3, 0}, .streams = 2, .stream_total = {10026, 12288}}},
      {"a folder", record({NAME}, IN_USE | DIRECTORY), {.directory = true, .names = {u"f.txt"}}},
      {"names of every namespace but DOS, in record order",
       record({file_name(ref(5, 5), NameSpace::posix, u"Posix"), file_name(ref(5, 5), NameSpace::dos, u"LONGNA~1"),
               file_name(ref(64, 2), NameSpace::win32, u"Long name"),
               file_name(ref(5, 5), NameSpace::win32_and_dos, u"SHORT")}),
       {.names = {u"Posix", u"Long name", u"SHORT"}}},
      {"a symbolic link's tag",
       record({NAME, resident(0xC0, u"", tag(0xA000000C))}),
       {.names = {u"f.txt"}, .has_reparse = true, .reparse_tag = 0xA000000C}},
      {"a reparse point too large for its record takes the tag its name carries",
       record({file_name(ref(5, 5), NameSpace::win32, u"big", 0x80000017), non_resident(0xC0, u"", plain)}),
       {.names = {u"big"}, .has_reparse = true, .reparse_tag = 0x80000017}},
      {"an extension record names its base",
       record({NAME}, IN_USE, ref(77, 4)),
       {.base = {77, 4}, .names = {u"f.txt"}}},
      {"a free record: its leftovers are not read",
       record({NAME, resident(0x80, u"", Bytes(5))}, 0),
       {.in_use = false}},
  };
  RecordDigest d;  // reused, as the reader does
  // Since `d` is reused, digest_record has to clear it each time: the free record comes right
  // after one with a name and a base and must show neither.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(digest_record(c.record, d), DigestStatus::ok);
    // Checked for the free record too: its sequence is reported although its attributes are not
    // read.
    EXPECT_EQ(d.sequence, 7);
    expect_digest(d, c.expected);
  }
}

TEST(MftRecord, AMalformedAttributeCostsOnlyItself) {
  struct Case {
    const char* what;
    Bytes record;
    Expected expected;
  };
  // Offsets count from the start of the attribute. A field of a resident, unnamed value is
  // therefore at 0x18 plus its place in the value, as with the name length at 0x18 + 0x40.
  auto broken = [](Bytes a, std::size_t at, std::uint64_t value, std::size_t width) {
    put(a, at, value, width);
    return a;
  };
  const Bytes data = resident(0x80, u"", Bytes(5));
  // The expected result wherever one damaged attribute sits beside a good name and good data: both
  // stand and one fault is counted.
  const Expected data_stands{.names = {u"f.txt"}, .has_data = true, .data = {5, 0}, .bad_attributes = 1};
  const NonResidentFields plain{.highest_vcn = 2, .allocated = 12288, .size = 10000};
  // Each fault is one field that disagrees with the rest. A name of 200 units needs 0x42 + 400
  // bytes where its value has 76. A name offset of 0x7FF0 is refused even though the name is
  // empty. A reparse point without a tag still marks the file as one, with tag 0.
  const Case cases[] = {
      {"a name kept out of its record", record({non_resident(0x30, u"", plain), NAME, data}), data_stands},
      {"a name longer than its value",
       record({broken(NAME, 0x18 + 0x40, 200, 1), data}),
       {.has_data = true, .data = {5, 0}, .bad_attributes = 1}},
      {"a name of no characters",
       record({broken(NAME, 0x18 + 0x40, 0, 1), data}),
       {.has_data = true, .data = {5, 0}, .bad_attributes = 1}},
      {"a namespace that does not exist",
       record({broken(NAME, 0x18 + 0x41, 7, 1), data}),
       {.has_data = true, .data = {5, 0}, .bad_attributes = 1}},
      {"names no path can spell (U+012F shares a byte with '/' and stands)",
       record({file_name(ref(5, 5), NameSpace::posix, u"a/b"),
               file_name(ref(5, 5), NameSpace::posix, std::u16string_view(u"a\0b", 3)),
               file_name(ref(5, 5), NameSpace::posix, u"\u012F")}),
       {.names = {u"\u012F"}, .bad_attributes = 2}},
      {"a value past its attribute",
       record({NAME, broken(data, 0x10, 4000, 4)}),
       {.names = {u"f.txt"}, .bad_attributes = 1}},
      {"a value offset inside the header",
       record({NAME, broken(data, 0x14, 8, 2)}),
       {.names = {u"f.txt"}, .bad_attributes = 1}},
      {"an attribute name past its attribute",
       record({NAME, broken(data, 0x0A, 0x7FF0, 2), data}),
       {.names = {u"f.txt"}, .has_data = true, .data = {5, 0}, .bad_attributes = 1}},
      {"a negative size", record({NAME, non_resident(0x80, u"", {.allocated = 4096, .size = ~std::uint64_t{0}}), data}),
       data_stands},
      {"an extent ending at a cluster no volume has",
       record({NAME, non_resident(0x80, u"", {.highest_vcn = ~std::uint64_t{0} - 5, .size = 1}), data}), data_stands},
      {"an extent ending before it starts",
       record({NAME, non_resident(0x80, u"", {.lowest_vcn = 10, .highest_vcn = 3}), data}), data_stands},
      {"pairs inside the header", record({NAME, broken(non_resident(0x80, u"", plain), 0x20, 0x10, 2), data}),
       data_stands},
      {"a compressed stream too short to hold its compressed size",
       record({NAME, broken(non_resident(0x80, u"", plain), 0x0C, 0x0001, 2), data}), data_stands},
      {"a second unnamed stream: the first stands", record({NAME, data, non_resident(0x80, u"", plain)}), data_stands},
      {"a reparse point without a tag",
       record({NAME, resident(0xC0, u"", Bytes(2))}),
       {.names = {u"f.txt"}, .has_reparse = true, .bad_attributes = 1}},
      // The walk cannot go past an attribute whose length is wrong: what
      // follows is lost, what came before stands.
      {"a length of zero", record({NAME, broken(data, 4, 0, 4), data}), {.names = {u"f.txt"}, .bad_attributes = 1}},
      {"a length past the used bytes",
       record({NAME, broken(data, 4, 0x10000, 4)}),
       {.names = {u"f.txt"}, .bad_attributes = 1}},
  };
  RecordDigest d;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A bad attribute does not make the record bad: the status stays ok and the fault shows in
    // bad_attributes.
    ASSERT_EQ(digest_record(c.record, d), DigestStatus::ok);
    expect_digest(d, c.expected);
  }
}

// Here the fault is in the header, so no attribute can be located and the whole record is given
// up.
TEST(MftRecord, RefusesAHeaderThatCannotBeRight) {
  const Bytes good = record({NAME});
  auto with = [&](std::size_t at, std::uint64_t value, std::size_t width) {
    Bytes r = good;
    put(r, at, value, width);
    return r;
  };
  struct Case {
    const char* what;
    Bytes record;
  };
  // The good record uses 0xA8 of its 1024 bytes. Attributes at 0x300 would lie inside the record
  // but past the used bytes, and a used size of 1025 is one more than there is.
  const Case cases[] = {
      {"not FILE", with(0, 0x44414142, 4)},
      {"more bytes used than the record has", with(0x18, 1025, 4)},
      {"attributes starting inside the header", with(0x14, 0x10, 2)},
      {"attributes starting past the used bytes", with(0x14, 0x300, 2)},
      {"a record shorter than a header", Bytes(good.begin(), good.begin() + 0x20)},
  };
  RecordDigest d;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(digest_record(c.record, d), DigestStatus::bad_header);
    // The two lookups have no status to return, so a bad header must show as an empty result, the
    // same as a record without such an attribute.
    EXPECT_TRUE(unnamed_data_extents(c.record).empty());
    EXPECT_TRUE(resident_attribute_list(c.record).empty());
  }
}

TEST(MftRecord, AttributeWalkEndsOnHostileRecords) {
  // A 64 KiB record packed with the smallest attributes, and one whose used
  // bytes end without the end marker: both end, with what fits counted.
  Bytes packed = record({}, IN_USE, 0, 65536);
  // Just the 0x18-byte header, with neither name nor value.
  const Bytes tiny = resident(0x10, u"", {});
  std::size_t at = 0x38;
  // Leaves 8 bytes for the end marker. From 0x38 to 65528 there is room for exactly 2728
  // attributes of 24 bytes, so the used size set below is the full 65536.
  for (; at + tiny.size() <= packed.size() - 8; at += tiny.size()) {
    std::copy(tiny.begin(), tiny.end(), packed.begin() + static_cast<std::ptrdiff_t>(at));
  }
  put(packed, at, 0xFFFFFFFF, 4);
  put(packed, 0x18, at + 8, 4);
  RecordDigest d;
  EXPECT_EQ(digest_record(packed, d), DigestStatus::ok);
  // No fault, or one that ends the walk, are both accepted; what must not happen is a fault for
  // each of the thousands of attributes.
  EXPECT_LE(d.bad_attributes, 1u);

  Bytes unended = record({NAME});
  // Used size 0xA2: after the name at 0x38 to 0xA0, two bytes are left, too few for a type. That
  // counts as one fault and the name stands.
  put(unended, 0x18, 0x38 + NAME.size() + 2, 4);  // two stray bytes, no marker
  EXPECT_EQ(digest_record(unended, d), DigestStatus::ok);
  EXPECT_EQ(d.names.size(), 1u);
  EXPECT_EQ(d.bad_attributes, 1u);
}

// An attribute list entry: type, its record, the first VCN it holds.
Bytes list_entry(std::uint32_t type, std::u16string_view name, std::uint64_t lowest_vcn, std::uint64_t in_record) {
  // The name starts at 0x1A and the entry is padded to 8: 0x20 bytes unnamed, 0x28 for "$Bad".
  Bytes e((0x1A + 2 * name.size() + 7) & ~std::size_t{7});
  put(e, 0, type, 4);
  // Two bytes wide here, where an attribute's length takes four.
  put(e, 4, e.size(), 2);
  put(e, 6, name.size(), 1);
  put(e, 7, 0x1A, 1);
  put(e, 8, lowest_vcn, 8);
  put(e, 0x10, in_record, 8);
  const Bytes n = utf16(name);
  std::copy(n.begin(), n.end(), e.begin() + 0x1A);
  return e;
}

// Adds no padding between the parts. That suits list entries, whose lengths are multiples of 8
// already, and lets a test append a cut-off one.
Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(MftRecord, FindsTheMftsExtentsThroughItsAttributeList) {
  // Record 0 of a large, fragmented MFT: its list names the records that
  // hold the rest of its unnamed DATA.
  const Bytes list = joined({list_entry(0x10, u"", 0, ref(0, 1)), list_entry(0x20, u"", 0, ref(0, 1)),
                             list_entry(0x30, u"", 0, ref(0, 1)), list_entry(0x80, u"", 0, ref(0, 1)),
                             list_entry(0x80, u"", 700, ref(17, 1)), list_entry(0x80, u"$Bad", 0, ref(18, 1)),
                             list_entry(0x80, u"", 1400, ref(19, 2)), list_entry(0xB0, u"", 0, ref(0, 1))});
  const Bytes r0 = record({resident(0x20, u"", list), NAME,
                           non_resident(0x80, u"", {.highest_vcn = 699, .allocated = 2867200, .size = 2867200})});
  const std::span<const std::byte> found = resident_attribute_list(r0);
  // Seven entries of 32 bytes and one of 40 make 264, so the value must come back at its own
  // length. `found` is a span and owns nothing, hence the record is kept in a local.
  ASSERT_EQ(found.size(), list.size());
  // Only unnamed DATA entries count, in list order. Record 18 holds a named stream and is left
  // out; record 0 is named although the list itself lies there.
  EXPECT_EQ(data_extent_records(found), (std::vector<FileReference>{{0, 1}, {17, 1}, {19, 2}}));

  const auto extents = unnamed_data_extents(r0);
  // 700 clusters, VCN 0 to 699, of 4096 bytes are the 2867200 given above.
  ASSERT_EQ(extents.size(), 1u);
  EXPECT_EQ(extents[0].data_size, 2867200u);

  // An extension record's extent, with a named stream beside it that is
  // not the MFT's.
  const Bytes r17 = record({non_resident(0x80, u"", {.lowest_vcn = 700, .highest_vcn = 1399}),
                            non_resident(0x80, u"$Bad", {}), resident(0x80, u"", Bytes(3))},
                           IN_USE, ref(0, 1));
  const auto more = unnamed_data_extents(r17);
  // The unnamed stream kept inside the record is passed over as well: it has no pairs and so is no
  // extent.
  ASSERT_EQ(more.size(), 1u);
  EXPECT_EQ(more[0].lowest_vcn, 700u);
  EXPECT_EQ(more[0].pairs[0], std::byte{0x11});

  // A list kept in clusters is not followed from here.
  EXPECT_TRUE(resident_attribute_list(record({non_resident(0x20, u"", {})})).empty());
  // A missing list and one in clusters both come back empty, so a caller that needs to tell them
  // apart must also ask non_resident_attribute_list.
  EXPECT_TRUE(resident_attribute_list(record({NAME})).empty());
}

TEST(MftRecord, FindsAnAttributeListKeptInClusters) {
  // ntfs-3g keeps the MFT's own list in a cluster once the MFT has spilled
  // into record 15: this is that list from a 40 MiB image whose MFT grew
  // in 358 runs (record 16 holds the MFT's name, record 15 its extent from
  // VCN 2153).
  static constexpr std::string_view LIST_HEX =
      "100000002000001a000000000000000000000000000001000000000000000000"
      "300000002000001a000000000000000010000000000010000000000000000000"
      "800000002000001a000000000000000000000000000001000100000000000000"
      "800000002000001a69080000000000000f00000000000f000000000000000000"
      "b00000002000001a000000000000000000000000000001000300000000000000";
  // 160 bytes, five entries of 32.
  Bytes list(LIST_HEX.size() / 2);
  for (std::size_t i = 0; i < list.size(); ++i) {
    list[i] = static_cast<std::byte>(std::stoi(std::string(LIST_HEX.substr(2 * i, 2)), nullptr, 16));
  }
  // The list has two DATA entries, and the record holding the name is not among the results.
  EXPECT_EQ(data_extent_records(list), (std::vector<FileReference>{{0, 1}, {15, 15}}));

  // The DATA attribute ends at VCN 2152, just before the extent in record 15 begins; 2153 clusters
  // of 4096 bytes are 8818688.
  const Bytes r0 = record({resident(0x10, u"", Bytes(48)),
                           non_resident(0x20, u"", {.highest_vcn = 0, .allocated = 4096, .size = 160}),
                           non_resident(0x80, u"", {.highest_vcn = 2152, .allocated = 8818688, .size = 8818688})});
  EXPECT_TRUE(resident_attribute_list(r0).empty());
  const auto found = non_resident_attribute_list(r0);
  // Stops the test here if nothing was found, since the lines below dereference the optional.
  ASSERT_TRUE(found);
  // The length of the list, not the 4096 bytes allocated for it: what follows in the cluster is no
  // entry.
  EXPECT_EQ(found->data_size, 160u);
  // The attribute is 0x48 bytes long with its pairs at 0x40. The span runs to the end of the
  // attribute, so it holds the four pair bytes and four of padding, and a reader must stop at the
  // pairs' own end.
  ASSERT_EQ(found->pairs.size(), 8u);
  EXPECT_EQ(found->pairs[0], std::byte{0x11});

  // The counterpart of resident_attribute_list: a list inside the record, no list, and a list with
  // a negative size all give nothing.
  EXPECT_FALSE(non_resident_attribute_list(record({resident(0x20, u"", list)})));
  EXPECT_FALSE(non_resident_attribute_list(record({NAME})));
  EXPECT_FALSE(
      non_resident_attribute_list(record({non_resident(0x20, u"", {.allocated = 4096, .size = ~std::uint64_t{0}})})));
}

// The bad entry sits between a good one for record 30 and one for record 31. Entries are found by
// adding up lengths, so after a bad one the next start is unknown: 30 is kept and 31 is given up.
TEST(MftRecord, AttributeListStopsAtTheFirstBadEntry) {
  const Bytes good = list_entry(0x80, u"", 0, ref(30, 1));
  auto with = [&](std::size_t at, std::uint64_t value, std::size_t width) {
    Bytes e = good;
    put(e, at, value, width);
    return e;
  };
  struct Case {
    const char* what;
    Bytes bad;
  };
  // The smallest entry is 0x1A bytes, so a length of 0x10 cannot be right. In the last case 8
  // units from 0x1A end at 0x2A, past the entry's 0x20; the extra 8 bytes make sure it is the
  // entry's length that refuses the name and not the end of the list.
  const Case cases[] = {
      {"a length of zero (would never move on)", with(4, 0, 2)},
      {"a length inside its header", with(4, 0x10, 2)},
      {"a length past the list", with(4, 0x400, 2)},
      {"a name past its entry", joined({with(6, 8, 1), Bytes(8)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(data_extent_records(joined({good, c.bad, list_entry(0x80, u"", 9, ref(31, 1))})),
              (std::vector<FileReference>{{30, 1}}));
  }
  // A list whose last entry is cut off by the end of the value.
  EXPECT_EQ(data_extent_records(joined({good, Bytes(good.begin(), good.begin() + 0x19)})),
            (std::vector<FileReference>{{30, 1}}));
  // 0x1C bytes hold the whole fixed part but not the 0x20 the entry claims, while the 0x19 above
  // fall short of even the fixed part. Both must be dropped.
  EXPECT_EQ(data_extent_records(joined({good, Bytes(good.begin(), good.begin() + 0x1C)})),
            (std::vector<FileReference>{{30, 1}}));
}

}  // namespace
}  // namespace quillmoor::ntfs
