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

std::uint64_t measured(const ScanNode& node, Measure measure) {
  return measure == Measure::disk ? node.disk_size() : node.size();
}

ViewNode copy_entry(const ScanNode& node, std::string_view display_name, std::string_view native_path,
                    Measure measure) {
  ViewNode entry;
  entry.display_name = to_display(display_name);
  entry.wire_path = to_wire(native_path);
  entry.size = measured(node, measure);
  entry.dir = node.is_dir();
  return entry;
}

// The children the ordinary view lists on their own (at most
// MAX_LISTED_CHILDREN, each above `threshold` in the measure), as indices
// into the folder's children, largest first.
using Listed = std::vector<std::uint32_t>;

Listed listed_children(const ScanNode& node, std::uint64_t threshold, Measure measure) {
  const auto children = node.children();
  Listed listed;
  if (measure == Measure::size) {
    // The tree is already in this order: the leading children are the ones.
    for (std::size_t i = 0; i < children.size() && i < MAX_LISTED_CHILDREN; ++i) {
      if (children[i].size() > threshold) listed.push_back(static_cast<std::uint32_t>(i));
    }
    return listed;
  }
  // By disk size the tree is in no particular order, and a folder may hold a
  // million children: one pass keeping the best few in a small heap (worst
  // on top) rather than sorting the folder. Equal sizes go by name, as in
  // the tree's own order, so the same tree always lists the same few.
  auto better = [&](std::uint32_t a, std::uint32_t b) {
    const std::uint64_t da = children[a].disk_size();
    const std::uint64_t db = children[b].disk_size();
    if (da != db) return da > db;
    const std::string_view na = children[a].name();
    const std::string_view nb = children[b].name();
    return na != nb ? na < nb : a < b;
  };
  listed.reserve(MAX_LISTED_CHILDREN);
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (children[i].disk_size() <= threshold) continue;
    const auto index = static_cast<std::uint32_t>(i);
    if (listed.size() < MAX_LISTED_CHILDREN) {
      listed.push_back(index);
      std::push_heap(listed.begin(), listed.end(), better);
    } else if (better(index, listed.front())) {
      std::pop_heap(listed.begin(), listed.end(), better);
      listed.back() = index;
      std::push_heap(listed.begin(), listed.end(), better);
    }
  }
  std::sort_heap(listed.begin(), listed.end(), better);
  return listed;
}

// Walks a folder's children in tree order and tells for each whether it is
// one of `listed`, in one pass over a sorted copy of those few indices.
class FoldedFilter {
 public:
  explicit FoldedFilter(const Listed& listed) : sorted_(listed) { std::sort(sorted_.begin(), sorted_.end()); }
  // Call with indices 0, 1, 2, ... in turn.
  bool is_listed(std::size_t index) {
    if (next_ < sorted_.size() && sorted_[next_] == index) {
      ++next_;
      return true;
    }
    return false;
  }

 private:
  Listed sorted_;
  std::size_t next_ = 0;
};

void fill_children(ViewNode& entry, const ScanNode& node, const std::string& native_path, std::uint32_t depth,
                   std::uint64_t threshold, PathRules rules, Measure measure) {
  if (depth == 0 || node.children().empty()) return;
  const auto children = node.children();
  const Listed listed = listed_children(node, threshold, measure);
  for (std::uint32_t index : listed) {
    const ScanNode& child = children[index];
    const std::string child_path = join_path(native_path, child.name(), rules);
    entry.children.push_back(copy_entry(child, child.name(), child_path, measure));
    fill_children(entry.children.back(), child, child_path, depth - 1, threshold, rules, measure);
  }
  std::uint32_t folded_count = 0;
  std::uint64_t folded_sum = 0;
  FoldedFilter filter(listed);
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (filter.is_listed(i)) continue;
    folded_sum = add_saturating(folded_sum, measured(children[i], measure));
    ++folded_count;
  }
  if (folded_count != 0 && folded_sum != 0) {
    ViewNode merged;
    merged.size = folded_sum;
    merged.merged = folded_count;
    entry.children.push_back(std::move(merged));
  }
}

std::uint64_t view_total(const ScanNode& node, Measure measure) {
  const std::uint64_t total = measured(node, measure);
  return total == 0 ? 1 : total;
}

}  // namespace

ViewNode build_view(const ScanNode& node, const NativePath& node_path, std::uint32_t depth, std::uint64_t total,
                    PathRules rules, Measure measure) {
  // The viewed folder's own name is the last component of its path; the
  // root's is the whole root path.
  ViewNode entry = copy_entry(node, node.name(), node_path.bytes(), measure);
  // Recursion stays shallow: a level is only descended through a listed
  // child, the page asks for six levels, and no view goes past the cap.
  fill_children(entry, node, node_path.bytes(), std::min(depth, MAX_VIEW_DEPTH), merge_threshold(total), rules,
                measure);
  return entry;
}

ViewNode build_folded_page(const ScanNode& node, const NativePath& node_path, FoldedPage page, PathRules rules,
                           Measure measure) {
  ViewNode entry = copy_entry(node, node.name(), node_path.bytes(), measure);
  const Listed listed = listed_children(node, merge_threshold(view_total(node, measure)), measure);
  FoldedFilter filter(listed);
  const std::uint32_t limit = std::min(page.limit, MAX_FOLDED_PAGE);
  std::uint32_t folded_index = 0;
  std::uint32_t rest_count = 0;
  std::uint64_t rest_sum = 0;
  const auto children = node.children();
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (filter.is_listed(i)) continue;
    const ScanNode& child = children[i];
    const std::uint32_t at = folded_index++;
    if (at < page.offset) continue;
    if (at - page.offset < limit) {
      entry.children.push_back(
          copy_entry(child, child.name(), join_path(node_path.bytes(), child.name(), rules), measure));
    } else {
      ++rest_count;
      rest_sum = add_saturating(rest_sum, measured(child, measure));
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
                            std::optional<FoldedPage> page, PathRules rules, Measure measure) {
  return state.with_last_result([&](std::optional<ScanResult>& result) -> Fallible<ViewNode> {
    if (!result) return CommandError{error_code::NOT_SCANNED};
    auto found = locate_folder(*result, path, rules);
    if (!found) return CommandError{error_code::NO_NODE};
    if (page) return build_folded_page(*found->node, found->path, *page, rules, measure);
    return build_view(*found->node, found->path, depth, view_total(*found->node, measure), rules, measure);
  });
}

}  // namespace quillmoor
