#pragma once
// The Windows listing's own decisions, visible to its tests: which find
// records are left out, and the form of the path a folder is searched with.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <string_view>

#include "core/scan/children_builder.hpp"
#include "core/scan/directory_listing.hpp"
#include "core/scan/node_arena.hpp"
#include "core/scan/scan_node.hpp"

namespace quillmoor::listing {

// Whether a find record is a name surrogate (a symbolic link, a junction, a
// volume mount point): such entries are neither followed nor counted. The
// reparse tag is in dwReserved0 only when the reparse attribute is set.
bool is_name_surrogate(const WIN32_FIND_DATAW& data);

// Adds a find record to a listing in the making, unless it is "." or ".." or
// a name surrogate: its node to `staged` (which becomes the listing's nodes), with the name as the tree keeps it
// (WTF-8, so an unpaired surrogate stays itself) copied into `arena`; for a
// sub-folder also the raw UTF-16 units to `out`'s keys, to open it again with;
// for a file its length to `out`'s totals.
void append_entry(const WIN32_FIND_DATAW& data, NodeArena& arena, ChildrenBuilder& staged, Listing& out);

// Whether `path` is absolute ("C:\...", "\\server\share\...") and normalised
// (backslashes only, no "." or ".." component, no empty component), the only
// kind of path the extended-length form may be put on: that form turns off
// the system's own clean-up, so anything else would name another item.
bool is_absolute_normalised(std::wstring_view path);

// The search pattern for a folder: its path joined with "*", in the
// extended-length form when the pattern is long and the path allows it.
std::wstring search_pattern(std::wstring_view folder);

// A root as the walker keeps it: a bare drive ("C:", which means that
// drive's current folder) becomes its root "C:\", so that joining a name
// to it gives a path on that drive's root.
std::wstring root_path(std::wstring path);

}  // namespace quillmoor::listing
