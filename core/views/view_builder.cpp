#include "core/views/view_builder.hpp"
#include "core/base/error_codes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <variant>

#include "core/scan/app_state.hpp"
#include "core/scan/scan_node.hpp"

namespace quillmoor {

std::uint64_t merge_threshold(std::uint64_t total) {
  const double t = static_cast<double>(total) * MERGE_FRACTION;
  // Truncation toward zero, saturating: the product of a 64-bit size and a
  // fraction below 1 always fits, but the conversion is kept defined anyway.
  if (!(t > 0.0)) return 0;
  if (t >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(t);
}

namespace {

// Sizes near the top of the range (sparse files, sums of them) stay at the
// largest value instead of wrapping round to small ones.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

ViewNode copy_entry(const ScanNode& node, std::string_view display_name, std::string_view native_path) {
  ViewNode entry;
  entry.display_name = to_display(display_name);
  entry.wire_path = to_wire(native_path);
  entry.size = node.size();
  entry.dir = node.is_dir();
  return entry;
}

// Whether the ordinary view lists the child at `index` on its own rather
// than folding it.
bool is_listed(std::size_t index, const ScanNode& child, std::uint64_t threshold) {
  return index < MAX_LISTED_CHILDREN && child.size() > threshold;
}

void fill_children(ViewNode& entry, const ScanNode& node, const std::string& native_path, std::uint32_t depth,
                   std::uint64_t threshold, PathRules rules) {
  if (depth == 0 || node.children().empty()) return;
  std::uint32_t folded_count = 0;
  std::uint64_t folded_sum = 0;
  std::size_t index = 0;
  for (const ScanNode& child : node.children()) {
    if (!is_listed(index++, child, threshold)) {
      folded_sum = add_saturating(folded_sum, child.size());
      ++folded_count;
      continue;
    }
    const std::string child_path = join_path(native_path, child.name(), rules);
    entry.children.push_back(copy_entry(child, child.name(), child_path));
    fill_children(entry.children.back(), child, child_path, depth - 1, threshold, rules);
  }
  if (folded_count != 0 && folded_sum != 0) {
    ViewNode merged;
    merged.size = folded_sum;
    merged.merged = folded_count;
    entry.children.push_back(std::move(merged));
  }
}

std::uint64_t view_total(const ScanNode& node) { return node.size() == 0 ? 1 : node.size(); }

}  // namespace

ViewNode build_view(const ScanNode& node, const NativePath& node_path, std::uint32_t depth, std::uint64_t total,
                    PathRules rules) {
  // The viewed folder's own name is the last component of its path; the
  // root's is the whole root path.
  ViewNode entry = copy_entry(node, node.name(), node_path.bytes());
  // Recursion stays shallow: a level is only descended through a listed
  // child, the page asks for six levels, and no view goes past the cap.
  fill_children(entry, node, node_path.bytes(), std::min(depth, MAX_VIEW_DEPTH), merge_threshold(total), rules);
  return entry;
}

ViewNode build_folded_page(const ScanNode& node, const NativePath& node_path, FoldedPage page, PathRules rules) {
  ViewNode entry = copy_entry(node, node.name(), node_path.bytes());
  const std::uint64_t threshold = merge_threshold(view_total(node));
  const std::uint32_t limit = std::min(page.limit, MAX_FOLDED_PAGE);
  std::uint32_t folded_index = 0;
  std::uint32_t rest_count = 0;
  std::uint64_t rest_sum = 0;
  std::size_t index = 0;
  for (const ScanNode& child : node.children()) {
    if (is_listed(index++, child, threshold)) continue;
    const std::uint32_t at = folded_index++;
    if (at < page.offset) continue;
    if (at - page.offset < limit) {
      entry.children.push_back(copy_entry(child, child.name(), join_path(node_path.bytes(), child.name(), rules)));
    } else {
      ++rest_count;
      rest_sum = add_saturating(rest_sum, child.size());
    }
  }
  if (rest_count != 0) {
    ViewNode merged;
    merged.size = rest_sum;
    merged.merged = rest_count;
    entry.children.push_back(std::move(merged));
  }
  return entry;
}

Fallible<ViewNode> get_view(AppState& state, const NativePath& path, std::uint32_t depth,
                            std::optional<FoldedPage> page, PathRules rules) {
  return state.with_last_result([&](std::optional<ScanResult>& result) -> Fallible<ViewNode> {
    if (!result) return CommandError{error_code::NOT_SCANNED};
    auto found = locate_folder(*result, path, rules);
    if (!found) return CommandError{error_code::NO_NODE};
    if (page) return build_folded_page(*found->node, found->path, *page, rules);
    return build_view(*found->node, found->path, depth, view_total(*found->node), rules);
  });
}

}  // namespace quillmoor
