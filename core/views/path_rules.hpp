#pragma once
// How the core compares and joins the paths the page sends with the paths it
// rebuilds from the scan tree. Two rule sets, both plain code compiled on
// every platform so each is tested everywhere; the running platform's set is
// the default.
//
//   windows: an optional drive prefix ("C:", the letter compared upper-cased),
//            an optional root separator, then names. "\" and "/" both separate.
//   posix:   an optional root "/", then names. Only "/" separates; a
//            backslash is an ordinary byte of a name.
//
// In both, repeated and trailing separators give no component and "." is
// dropped. ".." is kept as a name: it matches no child, so a request can never
// climb out of the folder it names. Every name compares byte for byte.
//
// Everything here works on native paths (native_text.hpp): the page's wire
// text is decoded once at the command boundary, so a lookup can never match
// an item by its display form.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/native_text.hpp"

namespace quillmoor {

class ScanNode;
struct ScanResult;

enum class PathRules : std::uint8_t { windows, posix };

#ifdef _WIN32
inline constexpr PathRules NATIVE_PATH_RULES = PathRules::windows;
#else
inline constexpr PathRules NATIVE_PATH_RULES = PathRules::posix;
#endif

struct PathComponents {
  std::string prefix;  // "C:" (upper-cased letter) or empty
  bool has_root = false;
  std::vector<std::string_view> names;  // views into the parsed text

  bool operator==(const PathComponents&) const = default;
};

PathComponents split_path(std::string_view path, PathRules rules = NATIVE_PATH_RULES);

// The names of `path` below `base`, or nothing when `base`'s components are
// not a leading part of `path`'s (prefix and root included).
std::optional<std::vector<std::string_view>> relative_names(std::string_view base, std::string_view path,
                                                            PathRules rules = NATIVE_PATH_RULES);

// `path` + `name`, with one separator between them unless `path` is empty,
// already ends with a separator, or (windows) is a bare drive prefix "C:".
std::string join_path(std::string_view path, std::string_view name, PathRules rules = NATIVE_PATH_RULES);

// Whether `path` names one place whatever the current folder is: "/..." on
// posix; on windows a drive root ("C:\...") or a UNC path ("\\server\...").
// A relative path would act on whatever the program's current folder holds.
bool is_absolute(std::string_view path, PathRules rules = NATIVE_PATH_RULES);

// `path` with a bare drive ("C:", windows) written as that drive's root
// ("C:\"); any other path unchanged. To Windows "C:" is the drive's current
// folder, and names joined to it ("C:Name") are relative to that folder: a
// root entering as "C:" would make later paths name other items than the
// ones scanned.
std::string with_drive_root(std::string_view path, PathRules rules = NATIVE_PATH_RULES);

// The extended-length form ("\\?\C:\...", "\\?\UNC\server\share\...")
// of an absolute Windows path, for Win32 calls past the classic 260-unit
// limit. That form turns the system's clean-up of the path off, so the path
// is normalised first: "/" becomes "\", "." and repeated separators go.
// Nothing for a relative path or one with a ".." component (under the prefix
// these would name nothing, or not what they seem to). A path already in a
// "\\?\" or "\\.\" form is returned unchanged.
std::optional<std::string> extended_length_form(std::string_view path);

struct LocatedNode {
  const ScanNode* node = nullptr;
  NativePath path;  // the root path as stored, then the names as stored
};

// Finds the node for `path` in the result's tree: the root itself or an item
// below it, matched name by name (first child of that exact name).
std::optional<LocatedNode> locate_folder(const ScanResult& result, const NativePath& path,
                                         PathRules rules = NATIVE_PATH_RULES);

// Removes the node at `target` from the subtree of `node` (whose path is
// `node_path`) and lowers every folder on the way by its size and by its disk
// size, each never below 0.
// Returns the removed size; 0 when nothing was removed (`target` outside the
// subtree, not in it, or `node_path` itself). Siblings keep their order.
std::uint64_t remove_path(ScanNode& node, const NativePath& node_path, const NativePath& target,
                          PathRules rules = NATIVE_PATH_RULES);

}  // namespace quillmoor
