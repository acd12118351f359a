/*
 * Turns the name of a resize handle into its ResizeDirection by searching a fixed table whose
 * texts come from the wire contract.
 */
#include "app/session/window_ops.hpp"
#include "wire/wire_contract.hpp"

#include <array>
#include <utility>

namespace quillmoor {

std::optional<ResizeDirection> parse_resize_direction(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, ResizeDirection>, 8> NAMES = {{
      {wire::resize_direction::North, ResizeDirection::north},
      {wire::resize_direction::South, ResizeDirection::south},
      {wire::resize_direction::West, ResizeDirection::west},
      {wire::resize_direction::East, ResizeDirection::east},
      {wire::resize_direction::NorthWest, ResizeDirection::north_west},
      {wire::resize_direction::NorthEast, ResizeDirection::north_east},
      {wire::resize_direction::SouthWest, ResizeDirection::south_west},
      {wire::resize_direction::SouthEast, ResizeDirection::south_east},
  }};
  for (const auto& [text, direction] : NAMES) {
    // The comparison is exact and case-sensitive, so "north" or an empty name matches no entry and
    // ends as nullopt.
    if (text == name) return direction;
  }
  return std::nullopt;
}

}  // namespace quillmoor
