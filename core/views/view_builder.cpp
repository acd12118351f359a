#include "core/views/view_builder.hpp"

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

ViewNode copy_entry(const ScanNode& node, std::string path) {
  ViewNode entry;
  entry.name = std::string(node.name());
  entry.path = std::move(path);
  entry.size = node.size();
  entry.dir = node.is_dir();
  return entry;
}

void fill_children(ViewNode& entry, const ScanNode& node, std::uint32_t depth, std::uint64_t threshold,
                   PathRules rules) {
  if (depth == 0 || node.children().empty()) return;
  std::uint32_t folded_count = 0;
  std::uint64_t folded_sum = 0;
  std::size_t index = 0;
  for (const ScanNode& child : node.children()) {
    if (index++ >= MAX_LISTED_CHILDREN || child.size() <= threshold) {
      folded_sum += child.size();
      ++folded_count;
      continue;
    }
    entry.children.push_back(copy_entry(child, join_path(entry.path, child.name(), rules)));
    fill_children(entry.children.back(), child, depth - 1, threshold, rules);
  }
  if (folded_count != 0 && folded_sum != 0) {
    ViewNode merged;
    merged.size = folded_sum;
    merged.merged = folded_count;
    entry.children.push_back(std::move(merged));
  }
}

}  // namespace

ViewNode build_view(const ScanNode& node, std::string_view node_path, std::uint32_t depth, std::uint64_t total,
                    PathRules rules) {
  ViewNode entry = copy_entry(node, std::string(node_path));
  // Recursion stays shallow: a level is only descended through a listed
  // child, the page asks for six levels, and no view goes past the cap.
  fill_children(entry, node, std::min(depth, MAX_VIEW_DEPTH), merge_threshold(total), rules);
  return entry;
}

Json view_to_json(const ViewNode& view) {
  Json children = Json::array();
  for (const ViewNode& child : view.children) children.push_back(view_to_json(child));
  Json out = Json::object();
  out["name"] = view.name;
  out["path"] = view.path;
  out["size"] = view.size;
  out["dir"] = view.dir;
  out["merged"] = view.merged;
  out["children"] = std::move(children);
  return out;
}

CommandOutcome get_view(AppState& state, std::string_view path, std::uint32_t depth, PathRules rules) {
  std::variant<ViewNode, CommandError> copied =
      state.with_last_result([&](std::optional<ScanResult>& result) -> std::variant<ViewNode, CommandError> {
        if (!result) return CommandError{"NOT_SCANNED"};
        auto found = locate_folder(*result, path, rules);
        if (!found) return CommandError{"NO_NODE"};
        const std::uint64_t total = found->node->size() == 0 ? 1 : found->node->size();
        return build_view(*found->node, found->path, depth, total, rules);
      });
  if (auto* error = std::get_if<CommandError>(&copied)) return std::move(*error);
  return view_to_json(std::get<ViewNode>(copied));
}

}  // namespace quillmoor
