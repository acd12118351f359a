#pragma once
// Which names the shell can be trusted with. Win32 cleans up a plain path
// before it reaches the file system: a trailing dot or blank is cut from a
// name, and a device name ("CON", "nul.txt", "COM1") is the device wherever
// it stands. Only the extended form ("\\?\...") passes a name through as it
// is. The file system calls here all use that form, but the shell's own
// objects (IFileOperation's items, the folder-and-select call) take a plain
// path only, so an item called "d." beside "d" would have the shell act on
// "d". Such a name is refused before the shell is asked. Pure, so it is
// compiled and tested on every platform.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmoor {

enum class NameReach : std::uint8_t {
  // The plain path names the item itself.
  plain,
  // Only the extended form reaches the item; a plain path names another
  // item or a device.
  extended_only,
  // No single name at all: empty, "." or "..", or holding a separator, a
  // stream's colon or NUL.
  not_a_name,
};

NameReach windows_name_reach(std::string_view name);

// The least reach of the names of an absolute Windows path (drive or UNC,
// plain or extended form): `plain` only when a plain path would name this
// very item. Nothing for a path that is not absolute or goes through "..",
// or a "\\.\" device path.
std::optional<NameReach> windows_path_reach(std::string_view path);

// An absolute path in the plain form the shell takes: "\\?\C:\x" as
// "C:\x", "\\?\UNC\server\share" as "\\server\share", a plain path as it
// is. Nothing for a "\\.\" device path or a path that is not absolute.
std::optional<std::string> plain_windows_form(std::string_view path);

}  // namespace quillmoor
