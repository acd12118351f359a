#include "core/scan/ntfs/mft_record.hpp"

#include "core/scan/ntfs/little_endian.hpp"

namespace quillmoor::ntfs {
namespace {

// NTFS protects every 512 bytes of a record with the update sequence,
// whatever the sector size (a volume with 4096-byte sectors has nine
// entries in a 4096-byte record's array).
constexpr std::size_t FIXUP_STRIDE = 512;

// Header fields (FILE record).
constexpr std::size_t REC_USA_OFFSET = 0x04;
constexpr std::size_t REC_USA_COUNT = 0x06;
constexpr std::size_t REC_SEQUENCE = 0x10;
constexpr std::size_t REC_FIRST_ATTRIBUTE = 0x14;
constexpr std::size_t REC_FLAGS = 0x16;
constexpr std::size_t REC_BYTES_IN_USE = 0x18;
constexpr std::size_t REC_BASE = 0x20;
constexpr std::size_t REC_MIN_HEADER = 0x2A;  // the oldest layout's header ends here
constexpr std::uint16_t REC_IN_USE = 0x0001;
constexpr std::uint16_t REC_DIRECTORY = 0x0002;

// Attribute types.
constexpr std::uint32_t ATTR_ATTRIBUTE_LIST = 0x20;
constexpr std::uint32_t ATTR_FILE_NAME = 0x30;
constexpr std::uint32_t ATTR_DATA = 0x80;
constexpr std::uint32_t ATTR_REPARSE_POINT = 0xC0;
constexpr std::uint32_t ATTR_END = 0xFFFF'FFFF;

// Attribute header fields.
constexpr std::size_t ATTR_LENGTH = 0x04;
constexpr std::size_t ATTR_NON_RESIDENT = 0x08;
constexpr std::size_t ATTR_NAME_LENGTH = 0x09;
constexpr std::size_t ATTR_NAME_OFFSET = 0x0A;
constexpr std::size_t ATTR_FLAGS = 0x0C;
constexpr std::size_t RES_VALUE_LENGTH = 0x10;
constexpr std::size_t RES_VALUE_OFFSET = 0x14;
constexpr std::size_t RES_HEADER = 0x18;
constexpr std::size_t NR_LOWEST_VCN = 0x10;
constexpr std::size_t NR_HIGHEST_VCN = 0x18;
constexpr std::size_t NR_PAIRS_OFFSET = 0x20;
constexpr std::size_t NR_ALLOCATED = 0x28;
constexpr std::size_t NR_DATA_SIZE = 0x30;
constexpr std::size_t NR_INITIALIZED = 0x38;
constexpr std::size_t NR_COMPRESSED = 0x40;
constexpr std::size_t NR_HEADER = 0x40;
constexpr std::size_t NR_COMPRESSED_HEADER = 0x48;
constexpr std::uint16_t ATTR_IS_COMPRESSED = 0x0001;
constexpr std::uint16_t ATTR_IS_SPARSE = 0x8000;

// FILE_NAME value fields.
constexpr std::size_t FN_PARENT = 0x00;
constexpr std::size_t FN_FLAGS = 0x38;
constexpr std::size_t FN_REPARSE_TAG = 0x3C;
constexpr std::size_t FN_NAME_LENGTH = 0x40;
constexpr std::size_t FN_NAMESPACE = 0x41;
constexpr std::size_t FN_NAME = 0x42;
constexpr std::uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;

// ATTRIBUTE_LIST entry fields.
constexpr std::size_t AL_LENGTH = 0x04;
constexpr std::size_t AL_NAME_LENGTH = 0x06;
constexpr std::size_t AL_NAME_OFFSET = 0x07;
constexpr std::size_t AL_REFERENCE = 0x10;
constexpr std::size_t AL_HEADER = 0x1A;

// More attributes than a record of 64 KiB could hold at their smallest are
// a damaged record; the walk stops there.
constexpr std::uint32_t MAX_ATTRIBUTES = 65536 / RES_HEADER;

// NTFS sizes are signed 64-bit numbers; a negative one is damage.
constexpr std::uint64_t MAX_SIZE = std::uint64_t{1} << 63;

// One attribute, its header's common fields checked against the record.
struct Attribute {
  std::uint32_t type = 0;
  bool non_resident = false;
  bool named = false;
  std::uint16_t flags = 0;
  std::span<const std::byte> bytes;  // the whole attribute
};

// The checked header of a record, and the stretch its attributes occupy.
struct Header {
  std::uint16_t sequence = 0;
  std::uint16_t flags = 0;
  std::uint64_t base = 0;
  std::span<const std::byte> attributes;  // from the first attribute to the end of the used bytes
};

bool read_header(std::span<const std::byte> record, Header& h) {
  if (record.size() < REC_MIN_HEADER + 2) return false;
  const std::byte* r = record.data();
  if (le32(r) != 0x454C4946) return false;  // "FILE"
  const std::size_t first = le16(r + REC_FIRST_ATTRIBUTE);
  const std::size_t used = le32(r + REC_BYTES_IN_USE);
  if (used > record.size() || first < REC_MIN_HEADER || first > used) return false;
  h.sequence = le16(r + REC_SEQUENCE);
  h.flags = le16(r + REC_FLAGS);
  h.base = le64(r + REC_BASE);
  h.attributes = record.subspan(first, used - first);
  return true;
}

// Walks the attributes in record order, calling `visit(attribute)` for each
// whose header fits; stops at the end marker, the end of the used bytes, a
// header that does not fit (counted in `bad`), the bound on attributes, or
// when `visit` returns false.
template <class Visit>
void for_each_attribute(std::span<const std::byte> area, std::uint32_t& bad, Visit&& visit) {
  std::size_t pos = 0;
  for (std::uint32_t n = 0; n < MAX_ATTRIBUTES; ++n) {
    if (area.size() - pos < 4) {
      if (pos != area.size()) ++bad;  // bytes left that are neither an attribute nor the end marker
      return;
    }
    const std::byte* a = area.data() + pos;
    const std::uint32_t type = le32(a);
    if (type == ATTR_END) return;
    if (area.size() - pos < RES_HEADER) {
      ++bad;
      return;
    }
    const std::uint32_t length = le32(a + ATTR_LENGTH);
    // A length below the smallest header would not move the walk on.
    if (length < RES_HEADER || length > area.size() - pos) {
      ++bad;
      return;
    }
    Attribute attr;
    attr.type = type;
    attr.non_resident = std::to_integer<unsigned>(a[ATTR_NON_RESIDENT]) != 0;
    const std::size_t name_units = std::to_integer<std::size_t>(a[ATTR_NAME_LENGTH]);
    attr.named = name_units != 0;
    attr.flags = le16(a + ATTR_FLAGS);
    attr.bytes = area.subspan(pos, length);
    pos += length;
    if (attr.named && std::size_t{le16(a + ATTR_NAME_OFFSET)} + 2 * name_units > length) {
      ++bad;
      continue;
    }
    if (attr.non_resident && length < NR_HEADER) {
      ++bad;
      continue;
    }
    if (!visit(attr)) return;
  }
  ++bad;  // the bound was reached before the end marker
}

// A resident attribute's value, or false when it lies outside the attribute.
bool resident_value(const Attribute& attr, std::span<const std::byte>& value) {
  const std::byte* a = attr.bytes.data();
  const std::size_t length = le32(a + RES_VALUE_LENGTH);
  const std::size_t offset = le16(a + RES_VALUE_OFFSET);
  if (offset < RES_HEADER || offset > attr.bytes.size() || length > attr.bytes.size() - offset) return false;
  value = attr.bytes.subspan(offset, length);
  return true;
}

// A non-resident attribute's sizes and lowest VCN, checked for sense.
struct NonResident {
  std::uint64_t lowest_vcn = 0;
  std::uint64_t data_size = 0;
  std::uint64_t allocated = 0;  // the compressed size for a compressed or sparse stream
  std::span<const std::byte> pairs;
};

bool non_resident_fields(const Attribute& attr, NonResident& nr) {
  const std::byte* a = attr.bytes.data();
  const bool packed = (attr.flags & (ATTR_IS_COMPRESSED | ATTR_IS_SPARSE)) != 0;
  const std::size_t header = packed ? NR_COMPRESSED_HEADER : NR_HEADER;
  if (attr.bytes.size() < header) return false;
  nr.lowest_vcn = le64(a + NR_LOWEST_VCN);
  const std::uint64_t highest_vcn = le64(a + NR_HIGHEST_VCN);
  nr.data_size = le64(a + NR_DATA_SIZE);
  const std::uint64_t allocated = le64(a + NR_ALLOCATED);
  const std::uint64_t initialized = le64(a + NR_INITIALIZED);
  nr.allocated = packed ? le64(a + NR_COMPRESSED) : allocated;
  // An extent may be empty (highest = lowest - 1, so -1 for an empty
  // stream), never reversed further nor past what a signed VCN holds.
  if (nr.lowest_vcn >= MAX_SIZE || (highest_vcn >= MAX_SIZE && highest_vcn != ~std::uint64_t{0}) ||
      highest_vcn + 1 < nr.lowest_vcn) {
    return false;
  }
  if (nr.data_size >= MAX_SIZE || allocated >= MAX_SIZE || initialized >= MAX_SIZE || nr.allocated >= MAX_SIZE) {
    return false;
  }
  const std::size_t pairs = le16(a + NR_PAIRS_OFFSET);
  if (pairs < header || pairs > attr.bytes.size()) return false;
  nr.pairs = attr.bytes.subspan(pairs);
  return true;
}

// A name no path can spell: NUL ends a name in the tree, '/' separates
// its components. NTFS allows neither; only damage or a hostile volume
// puts them there.
bool placeable(std::span<const std::byte> utf16) {
  for (std::size_t i = 0; i < utf16.size(); i += 2) {
    if (utf16[i + 1] == std::byte{0} && (utf16[i] == std::byte{0} || utf16[i] == std::byte{'/'})) return false;
  }
  return true;
}

}  // namespace

bool apply_fixups(std::span<std::byte> record, std::uint32_t /*bytes_per_sector: see FIXUP_STRIDE*/) {
  if (record.size() < FIXUP_STRIDE || record.size() % FIXUP_STRIDE != 0) return false;
  std::byte* r = record.data();
  if (le32(r) != 0x454C4946) return false;  // "FILE"
  const std::size_t offset = le16(r + REC_USA_OFFSET);
  const std::size_t count = le16(r + REC_USA_COUNT);
  const std::size_t strides = record.size() / FIXUP_STRIDE;
  // The array (the sequence number, then one saved pair per stretch) lies
  // in the header, past its own count and before the first protected pair.
  if (count != strides + 1 || offset < REC_USA_COUNT + 2 || offset % 2 != 0 || offset + 2 * count > FIXUP_STRIDE - 2) {
    return false;
  }
  const std::byte* usa = r + offset;
  for (std::size_t i = 0; i < strides; ++i) {
    const std::byte* end = r + (i + 1) * FIXUP_STRIDE - 2;
    if (end[0] != usa[0] || end[1] != usa[1]) return false;
  }
  for (std::size_t i = 0; i < strides; ++i) {
    std::byte* end = r + (i + 1) * FIXUP_STRIDE - 2;
    end[0] = usa[2 + 2 * i];
    end[1] = usa[3 + 2 * i];
  }
  return true;
}

DigestStatus digest_record(std::span<const std::byte> record, RecordDigest& out) {
  out.clear();
  Header h;
  if (!read_header(record, h)) return DigestStatus::bad_header;
  out.sequence = h.sequence;
  out.in_use = (h.flags & REC_IN_USE) != 0;
  out.directory = (h.flags & REC_DIRECTORY) != 0;
  out.base = FileReference::from_raw(h.base);
  // A free record's attributes are history; nothing reads them.
  if (!out.in_use) return DigestStatus::ok;

  bool reparse_resident = false;
  std::uint32_t name_reparse_tag = 0;
  for_each_attribute(h.attributes, out.bad_attributes, [&](const Attribute& attr) {
    switch (attr.type) {
      case ATTR_FILE_NAME: {
        std::span<const std::byte> v;
        if (attr.non_resident || !resident_value(attr, v) || v.size() < FN_NAME) {
          ++out.bad_attributes;
          break;
        }
        const std::size_t units = std::to_integer<std::size_t>(v[FN_NAME_LENGTH]);
        const auto name_space = std::to_integer<std::uint8_t>(v[FN_NAMESPACE]);
        if (units == 0 || v.size() - FN_NAME < 2 * units || name_space > 3) {
          ++out.bad_attributes;
          break;
        }
        if ((le32(v.data() + FN_FLAGS) & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
          name_reparse_tag = le32(v.data() + FN_REPARSE_TAG);
        }
        if (static_cast<NameSpace>(name_space) == NameSpace::dos) break;
        if (!placeable(v.subspan(FN_NAME, 2 * units))) {
          ++out.bad_attributes;
          break;
        }
        out.names.push_back({FileReference::from_raw(le64(v.data() + FN_PARENT)), static_cast<NameSpace>(name_space),
                             v.subspan(FN_NAME, 2 * units)});
        break;
      }
      case ATTR_DATA: {
        StreamSizes sizes;
        if (attr.non_resident) {
          NonResident nr;
          if (!non_resident_fields(attr, nr)) {
            ++out.bad_attributes;
            break;
          }
          if (nr.lowest_vcn != 0) break;  // a later extent: its sizes are the first extent's
          sizes = {nr.data_size, nr.allocated};
        } else {
          std::span<const std::byte> v;
          if (!resident_value(attr, v)) {
            ++out.bad_attributes;
            break;
          }
          sizes = {v.size(), 0};
        }
        if (attr.named) {
          ++out.streams;
          out.stream_total.size += sizes.size;
          out.stream_total.allocated += sizes.allocated;
        } else if (out.has_data) {
          ++out.bad_attributes;  // a second unnamed stream: the first stands
        } else {
          out.has_data = true;
          out.data = sizes;
        }
        break;
      }
      case ATTR_REPARSE_POINT: {
        if (out.has_reparse) break;
        out.has_reparse = true;
        std::span<const std::byte> v;
        if (attr.non_resident) break;  // its tag is read from the names below
        if (!resident_value(attr, v) || v.size() < 4) {
          ++out.bad_attributes;
          break;
        }
        reparse_resident = true;
        out.reparse_tag = le32(v.data());
        break;
      }
      default:
        break;
    }
    return true;
  });
  // A reparse point's data can be too large to stay in the record; its
  // names then carry the tag.
  if (out.has_reparse && !reparse_resident) out.reparse_tag = name_reparse_tag;
  return DigestStatus::ok;
}

std::vector<DataExtent> unnamed_data_extents(std::span<const std::byte> record) {
  std::vector<DataExtent> extents;
  Header h;
  if (!read_header(record, h)) return extents;
  std::uint32_t bad = 0;
  for_each_attribute(h.attributes, bad, [&](const Attribute& attr) {
    NonResident nr;
    if (attr.type == ATTR_DATA && !attr.named && attr.non_resident && non_resident_fields(attr, nr)) {
      extents.push_back({nr.lowest_vcn, nr.data_size, nr.pairs});
    }
    return true;
  });
  return extents;
}

std::vector<FileReference> data_extent_records(std::span<const std::byte> attribute_list) {
  std::vector<FileReference> records;
  std::size_t pos = 0;
  while (attribute_list.size() - pos >= AL_HEADER) {
    const std::byte* e = attribute_list.data() + pos;
    const std::size_t length = le16(e + AL_LENGTH);
    const std::size_t name_units = std::to_integer<std::size_t>(e[AL_NAME_LENGTH]);
    const std::size_t name_offset = std::to_integer<std::size_t>(e[AL_NAME_OFFSET]);
    if (length < AL_HEADER || length > attribute_list.size() - pos) break;
    if (name_units != 0 && name_offset + 2 * name_units > length) break;
    if (le32(e) == ATTR_DATA && name_units == 0) {
      records.push_back(FileReference::from_raw(le64(e + AL_REFERENCE)));
    }
    pos += length;
  }
  return records;
}

std::span<const std::byte> resident_attribute_list(std::span<const std::byte> record) {
  std::span<const std::byte> list;
  Header h;
  if (!read_header(record, h)) return list;
  std::uint32_t bad = 0;
  for_each_attribute(h.attributes, bad, [&](const Attribute& attr) {
    if (attr.type != ATTR_ATTRIBUTE_LIST) return true;
    if (!attr.non_resident) resident_value(attr, list);
    return false;
  });
  return list;
}

std::optional<DataExtent> non_resident_attribute_list(std::span<const std::byte> record) {
  std::optional<DataExtent> list;
  Header h;
  if (!read_header(record, h)) return list;
  std::uint32_t bad = 0;
  for_each_attribute(h.attributes, bad, [&](const Attribute& attr) {
    if (attr.type != ATTR_ATTRIBUTE_LIST) return true;
    // A list has one extent: it never spills into another record.
    NonResident nr;
    if (attr.non_resident && non_resident_fields(attr, nr) && nr.lowest_vcn == 0) {
      list = DataExtent{0, nr.data_size, nr.pairs};
    }
    return false;
  });
  return list;
}

}  // namespace quillmoor::ntfs
