#pragma once
// Views: small owned copies of one folder of the held scan tree, cut to a
// depth and with the items too small to draw folded into one merged entry
// per folder. The page never sees the tree itself, only these.
//
// Threads: `get_view` runs on the event-loop thread, and on a blocking worker
// of the async runtime for the answer of a move to the Trash (the item's
// sizes before it, the folder's view after it). It holds the state's
// result lock only while it finds the folder and copies it; the page's JSON
// is written from the copy after the lock is released, so a scan storing its
// result or a Trash repair waits only for the copy.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/command_error.hpp"
#include "core/views/path_rules.hpp"
#include "wire/wire_contract.hpp"

namespace quillmoor {

class AppState;
class ScanNode;

// Which of a node's two sizes a view shows, folds by and picks its listed
// items by: the files' length (the default everywhere) or the space they
// take on disk.
enum class Measure { size, disk };

// The folding rule and the caps below are the page's too (it draws what is
// folded and pages through it), so they come from the wire contract.

// Share of the viewed folder's size at or below which an item is folded.
inline constexpr double MERGE_FRACTION = wire::limit::MERGE_FRACTION;
// Only the largest this-many children of a folder (by the view's measure) may
// be listed on their own; the others are always folded.
inline constexpr std::size_t MAX_LISTED_CHILDREN = wire::limit::MAX_LISTED_CHILDREN;

// Levels a view goes down at most, whatever depth is asked for. The page asks
// for wire::limit::VIEW_DEPTH; the cap only keeps a hostile tree (a chain
// thousands of folders deep, each entry carrying its full path) from making a
// view whose copy and JSON grow with the square of the depth and whose
// recursive building and writing could exhaust the calling thread's stack.
inline constexpr std::uint32_t MAX_VIEW_DEPTH = wire::limit::MAX_VIEW_DEPTH;

// Most folded items one page of a merged entry's listing holds.
inline constexpr std::uint32_t MAX_FOLDED_PAGE = wire::limit::MAX_FOLDED_PAGE;

// One entry of a view. A merged entry has an empty path and name. The two
// texts are the page's (native_text.hpp): `display_name` is for reading
// only, `wire_path` is the identity the page sends back.
struct ViewNode {
  std::string display_name;
  std::string wire_path;
  std::uint64_t size = 0;
  bool dir = false;
  std::uint32_t merged = 0;
  std::vector<ViewNode> children;
};

// The size at or below which items are folded in a view whose viewed folder
// weighs `total` bytes.
std::uint64_t merge_threshold(std::uint64_t total);

// Copies `node` (whose path is `node_path`) and `depth` levels below it
// (at most MAX_VIEW_DEPTH). Every entry's `size` is its size in `measure`,
// and `total` is in that measure too. Listed children come largest first in
// that measure.
ViewNode build_view(const ScanNode& node, const NativePath& node_path, std::uint32_t depth, std::uint64_t total,
                    PathRules rules = NATIVE_PATH_RULES, Measure measure = Measure::size);

// Which of a folder's folded items one request lists: from `offset`, at most
// `limit` (capped at MAX_FOLDED_PAGE).
struct FoldedPage {
  std::uint32_t offset = 0;
  std::uint32_t limit = 0;
};

// The items the ordinary view of `node` in `measure` folds into its merged
// entry, one page of them in tree order (by file size, whatever the
// measure: a page never re-sorts a folder), each without children; a merged
// entry after them counts and sums the folded items the page did not reach.
ViewNode build_folded_page(const ScanNode& node, const NativePath& node_path, FoldedPage page,
                           PathRules rules = NATIVE_PATH_RULES, Measure measure = Measure::size);

// The `get_view` command: the view of `path` in the held tree (or, with a
// page, that page of its folded items), or "NOT_SCANNED" / "NO_NODE".
Fallible<ViewNode> get_view(AppState& state, const NativePath& path, std::uint32_t depth,
                            std::optional<FoldedPage> page = std::nullopt, PathRules rules = NATIVE_PATH_RULES,
                            Measure measure = Measure::size);

}  // namespace quillmoor
