#include "core/scan/ntfs/upcase_table.hpp"

#include <string>

#include "core/base/utf8.hpp"

namespace quillmoor::ntfs {

std::optional<UpcaseTable> UpcaseTable::from_bytes(std::span<const std::byte> bytes) {
  if (bytes.size() < BYTES) return std::nullopt;
  UpcaseTable table;
  table.upper_.resize(65536);
  for (std::size_t i = 0; i < 65536; ++i) {
    table.upper_[i] = static_cast<char16_t>(std::to_integer<unsigned>(bytes[2 * i]) |
                                            std::to_integer<unsigned>(bytes[2 * i + 1]) << 8);
  }
  return table;
}

bool UpcaseTable::same_name(std::string_view a, std::string_view b) const {
  if (a == b) return true;
  // Back to the units NTFS compares: WTF-8 keeps lone surrogates as they
  // were, so this is exactly the stored name.
  const std::u16string ua = wtf8_to_utf16(a);
  const std::u16string ub = wtf8_to_utf16(b);
  if (ua.size() != ub.size()) return false;
  for (std::size_t i = 0; i < ua.size(); ++i) {
    if (upper_[ua[i]] != upper_[ub[i]]) return false;
  }
  return true;
}

}  // namespace quillmoor::ntfs
