#pragma once
// The Windows listing's own decisions, visible to its tests: which entries
// are left out, and the form of the path a folder is listed with.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/scan/children_builder.hpp"
#include "core/scan/directory_listing.hpp"
#include "core/scan/node_arena.hpp"
#include "core/scan/scan_node.hpp"

namespace quillmoor::listing {

// One entry of a folder's listing as the system reports it.
struct EntryRecord {
  std::wstring_view name;  // the raw UTF-16 units, no terminator needed
  DWORD attributes = 0;
  DWORD reparse_tag = 0;        // meaningful only with FILE_ATTRIBUTE_REPARSE_POINT
  std::uint64_t size = 0;       // the file's length
  std::uint64_t allocated = 0;  // the space the file system has given it
};

// Whether an entry's data lives elsewhere until it is opened: a cloud
// placeholder (by its attributes or its reparse tag) or a file moved to
// offline storage. Its length is its size; the space it takes here is what
// the record says (none while it is online-only).
bool is_placeholder(DWORD attributes, DWORD reparse_tag);

// Whether an entry is a name surrogate (a symbolic link, a junction, a
// volume mount point): such entries are neither followed nor counted.
bool is_name_surrogate(DWORD attributes, DWORD reparse_tag);

// Adds an entry to a listing in the making, unless it is "." or ".." or a
// name surrogate: its node to `staged` (which becomes the listing's nodes),
// with the name as the tree keeps it (WTF-8, so an unpaired surrogate stays
// itself) copied into `arena`; for a sub-folder also the raw UTF-16 units to
// `out`'s keys, to open it again with; for a file its length (and its
// allocation as its disk size) to `out`'s totals, and a placeholder to
// `out`'s count of them.
void append_entry(const EntryRecord& entry, NodeArena& arena, ChildrenBuilder& staged, Listing& out);

// Reads one batch of a folder's records (FileIdBothDirectoryInfo) from its
// open handle into the buffer: ERROR_SUCCESS, or the call's error
// (ERROR_NO_MORE_FILES at the end).
using BatchReader = std::function<DWORD(HANDLE folder, void* buffer, DWORD size)>;

// The system's reader: GetFileInformationByHandleEx.
DWORD read_batch(HANDLE folder, void* buffer, DWORD size);

// read_listing with another batch reader. A file system that has no such
// record (some FAT, exFAT and network ones) refuses the first batch; the
// folder is then listed with the finds instead, whose records carry no
// allocation: each file's length stands in for it and `out.disk_estimated`
// says so.
ListStatus read_listing_with(Folder& folder, NodeArena& arena, Listing& out, const BatchReader& reader);

// Whether `path` is absolute ("C:\...", "\\server\share\...") and normalised
// (backslashes only, no "." or ".." component, no empty component), the only
// kind of path the extended-length form may be put on: that form turns off
// the system's own clean-up, so anything else would name another item.
bool is_absolute_normalised(std::wstring_view path);

// `path` in the extended-length form when that names the same item (an
// absolute, normalised path), else as it is. Whatever opens a user's file
// by path goes through it, so that "aux.txt" is that file and not a device.
std::wstring extended_form(std::wstring_view path);

// The search pattern for a folder: its path joined with "*", in the
// extended-length form whenever the path allows it. That form is used for
// every path, not only long ones: without it the system would take "d." for
// "d", drop a trailing space, and take "CON" or "aux.txt" for a device.
std::wstring search_pattern(std::wstring_view folder);

// The path a folder is opened with for its listing: the search pattern's
// folder part, by the same rule for the extended-length form, without a
// trailing separator except on a drive's root.
std::wstring listing_path(std::wstring_view folder);

// A root as the walker keeps it: a bare drive ("C:", which means that
// drive's current folder) becomes its root "C:\", so that joining a name
// to it gives a path on that drive's root. A path that is not absolute and
// normalised is made so the way the system would read it, so that names
// joined below it can take the extended-length form.
std::wstring root_path(std::wstring path);

}  // namespace quillmoor::listing
