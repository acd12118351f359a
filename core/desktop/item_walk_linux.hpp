#pragma once
// Reaching an item from a folder descriptor one name at a time without
// following any link, so a folder swapped for a link after the scan leads
// nowhere instead of to another place. Everything after the walk acts
// relative to the parent's descriptor: the parent cannot be swapped any more,
// only the item's own entry can change, and that is checked against what was
// asked for.
//
// Threads: no shared state; every call owns the descriptors it opens.
#include <sys/stat.h>

#include <span>
#include <string>

#include "core/base/command_error.hpp"
#include "core/base/unique_fd.hpp"
#include "core/desktop/item_kind.hpp"

namespace quillmoor {

// Opens `path` (absolute) as a folder to walk from, following links the way
// any open does: that is how the scan opened it.
Fallible<UniqueFd> open_walk_root(const std::string& path);

// How the walk goes: one openat2 call where the kernel has it (it falls back
// by itself), or one O_NOFOLLOW open per name, which every kernel has.
enum class WalkMethod : unsigned char { fastest, one_name_at_a_time };

// The folder `names` leads to below `root_fd` (a duplicate of `root_fd` for no
// names), opened O_PATH. Every name must be a plain name: not empty, no "/",
// no "." or ".." ("INVALID_PATH"). CHANGED when a name on the way is a link
// or no folder any more, NOT_FOUND when one is gone.
Fallible<UniqueFd> open_folders_beneath(int root_fd, std::span<const std::string> names,
                                        WalkMethod method = WalkMethod::fastest);

// Checks that `name` in `parent_fd` is there and of `kind`, without following
// a link; fills `st` with what it is. NOT_FOUND or CHANGED otherwise.
std::optional<CommandError> check_entry(int parent_fd, const std::string& name, ItemKind kind, struct stat& st);

// The absolute path the kernel has for an open descriptor (its mount point's
// path plus the names down to it; no links in it), or nothing.
std::optional<std::string> path_of_descriptor(int fd);

}  // namespace quillmoor
