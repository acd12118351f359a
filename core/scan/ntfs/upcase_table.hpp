#pragma once
// The volume's own upper-case table ($UpCase, record 10): how NTFS compares
// names without regard to case. A path typed by the user is matched against
// the names on the volume with it, as Windows would.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quillmoor::ntfs {

class UpcaseTable {
 public:
  // The table's bytes: 65536 UTF-16LE units, one per unit value. Nothing
  // when fewer bytes were given.
  static std::optional<UpcaseTable> from_bytes(std::span<const std::byte> bytes);
  static constexpr std::size_t BYTES = 65536 * 2;

  // Whether two names (WTF-8, as the tree holds them) are the same name
  // under the table: unit by unit after mapping each to upper case.
  bool same_name(std::string_view a, std::string_view b) const;

 private:
  std::vector<char16_t> upper_;
};

}  // namespace quillmoor::ntfs
