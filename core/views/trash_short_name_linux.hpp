#pragma once
// Moving an item whose name is too long for GIO's Trash records.
//
// The freedesktop.org Trash keeps, for an item trashed as "NAME", the item as
// files/NAME and its record as info/NAME.trashinfo. GIO always names both
// after the item, so a name within 10 bytes of the file system's limit (255
// bytes on most) cannot get a record and GIO refuses to trash it; worse, a
// name a few bytes shorter gets its record created but never written (GIO
// writes it through a temporary file whose name is longer still), and the item
// is trashed with an empty record nothing can restore it from. The Trash
// layout does not require the names to match the original: the original path
// lives in the record's Path= key, and restoring reads it from there. So these
// items go to the same Trash directory GIO would choose, under a shortened
// unique name, with a record that names the original path in full.
//
// Threads: called on a blocking worker, possibly several at once; every name
// is claimed with an exclusive create or a no-replace rename, so two moves
// can never take the same slot.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/command_error.hpp"

namespace quillmoor {

// True when GIO can name and write the record of `item` (an absolute path)
// with room to spare for its numbered retries.
bool name_fits_trash_records(const std::string& item);

// The name the item takes inside the Trash: the start of `name`, a tag made
// from `attempt` so retries differ, and the name's short extension if it has
// one; at most `limit` bytes, never cutting a UTF-8 sequence in two.
std::string shortened_trash_name(std::string_view name, std::size_t limit, unsigned attempt);

// Moves `item` (absolute, its folders resolved, not a mount point) to its
// Trash under a shortened name. Nothing on success; otherwise nothing moved,
// no record is left behind, and the code says why.
std::optional<CommandError> trash_under_short_name(const std::string& item);

// The code for a failed system call on the way to the Trash.
CommandError trash_error_from_errno(int error);

}  // namespace quillmoor
