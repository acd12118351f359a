#pragma once
// The move of one folder entry into the freedesktop.org Trash, written here
// rather than left to GIO: GIO takes a path and resolves it again, so a folder
// on the way swapped for a link after any check would send another item to
// the Trash. This move acts on the entry of an open folder descriptor.
//
// The Trash keeps, for an item trashed as "NAME", the item as files/NAME and
// its record as info/NAME.trashinfo, in the Trash GIO would choose (the home
// Trash for the home's file system, else $top/.Trash/$uid or
// $top/.Trash-$uid), so any desktop restores it. GIO always names both after
// the item, so a name within 10 bytes of the file system's limit (255 bytes on
// most) cannot get a record from GIO, and a name a few bytes shorter gets an
// empty one (GIO writes it through a temporary file whose name is longer
// still). The layout does not require the names to match the original: the
// original path lives in the record's Path= key, and restoring reads it from
// there. So an item whose name leaves no room for GIO's own records, or whose
// name is taken in the Trash, goes under a shortened unique name instead.
//
// Threads: called on a blocking worker, possibly several at once; every name
// is claimed with an exclusive create or a no-replace rename, so two moves
// can never take the same slot.
#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/command_error.hpp"

namespace quillmoor {

// The name the item takes inside the Trash: the start of `name`, a tag made
// from `attempt` so retries differ, and the name's short extension if it has
// one; at most `limit` bytes, never cutting a UTF-8 sequence in two.
std::string shortened_trash_name(std::string_view name, std::size_t limit, unsigned attempt);

// Moves the entry `name` of the open folder `parent_fd` to its Trash.
// `parent_path` is that folder's absolute path without links (for the record
// and for finding the Trash); `seen` is what the caller checked the entry to
// be. Nothing on success; otherwise nothing moved, no record is left behind,
// and the code says why (CHANGED when another item took the entry's place
// between the check and the move: that item is put back).
std::optional<CommandError> trash_entry(int parent_fd, const std::string& parent_path, const std::string& name,
                                        const struct stat& seen);

// The code for a failed system call on the way to the Trash.
CommandError trash_error_from_errno(int error);

}  // namespace quillmoor
