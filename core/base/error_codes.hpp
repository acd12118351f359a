#pragma once
// Every code a failure's text can begin with. The page maps failures to its
// messages by these codes (ui/src/contract/protocol.ts holds its side), so they are
// spelled once, here, and never change.
namespace quillmoor::error_code {

// The item is not there (any more).
inline constexpr char NOT_FOUND[] = "NOT_FOUND";
// The system refused access to the item.
inline constexpr char ACCESS_DENIED[] = "ACCESS_DENIED";
// The item is in use by another program.
inline constexpr char BUSY[] = "BUSY";
// The operation was cancelled before anything changed.
inline constexpr char CANCELLED[] = "CANCELLED";
// The item's volume has no usable Trash; nothing changed.
inline constexpr char TRASH_UNAVAILABLE[] = "TRASH_UNAVAILABLE";
// Windows would delete the item permanently instead of recycling it; refused.
inline constexpr char RECYCLE_UNAVAILABLE[] = "RECYCLE_UNAVAILABLE";
// A file system is mounted at or below the folder; followed by its path in
// wire form.
inline constexpr char MOUNT_INSIDE[] = "MOUNT_INSIDE:";
// The name is too long for the Trash's records.
inline constexpr char NAME_TOO_LONG[] = "NAME_TOO_LONG";
// Empty, relative, holding NUL, or not in canonical wire form.
inline constexpr char INVALID_PATH[] = "INVALID_PATH";
// No scan result is held yet.
inline constexpr char NOT_SCANNED[] = "NOT_SCANNED";
// The held tree has no folder at that path.
inline constexpr char NO_NODE[] = "NO_NODE";
// The user or the system refused the elevated copy.
inline constexpr char ELEVATE_DECLINED[] = "ELEVATE_DECLINED";
// A scan file could not be read as one; followed by ": ", what was wrong
// and the byte offset where it was found.
inline constexpr char BAD_SCAN_FILE[] = "BAD_SCAN_FILE";
// The held result was read from a scan file: its paths name items on the
// machine that made it, so nothing on this one is acted on.
inline constexpr char IMPORTED_SCAN[] = "IMPORTED_SCAN";
// A file was to be created where an item already is; nothing was written.
// Followed by ": " and the path as display text.
inline constexpr char ALREADY_EXISTS[] = "ALREADY_EXISTS";
// A Windows failure without a code of its own; followed by eight upper-case
// hexadecimal digits.
inline constexpr char HRESULT[] = "HRESULT:0x";
// The file system is mounted read-only; nothing was written.
inline constexpr char READ_ONLY[] = "READ_ONLY";
// The system could not give the memory the work needed; what was held
// before stays as it was.
inline constexpr char OUT_OF_MEMORY[] = "OUT_OF_MEMORY";
// The item is there but is not a regular file (a folder, a pipe, a device,
// a socket) where a file was to be read; nothing was read from it.
inline constexpr char NOT_A_FILE[] = "NOT_A_FILE";
// The item is no longer what the scan saw: a file became a folder or the other
// way round, or a folder on its way was replaced by a link or a reparse point.
// Nothing changed.
inline constexpr char CHANGED[] = "CHANGED";
// The path is not an item of the held scan (outside its root, through "..",
// not in its tree, or, where only items may be acted on, the root itself).
inline constexpr char OUTSIDE_SCAN[] = "OUTSIDE_SCAN";

}  // namespace quillmoor::error_code
