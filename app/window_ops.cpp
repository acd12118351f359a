/*
 * Maps a resize handle's name, spelled out here as literals, to its ResizeDirection through a
 * fixed table.
 */
#include "app/window_ops.hpp"

#include <array>
#include <utility>

namespace quillmoor {

std::optional<ResizeDirection> parse_resize_direction(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, ResizeDirection>, 8> names = {{
      {"North", ResizeDirection::North},
      {"South", ResizeDirection::South},
      {"West", ResizeDirection::West},
      {"East", ResizeDirection::East},
      {"NorthWest", ResizeDirection::NorthWest},
      {"NorthEast", ResizeDirection::NorthEast},
      {"SouthWest", ResizeDirection::SouthWest},
      {"SouthEast", ResizeDirection::SouthEast},
  }};
  for (const auto& [text, direction] : names) {
    // Only an exact match counts, case included: "SouthEast" is found, "southeast" gives nullopt.
    if (text == name) return direction;
  }
  return std::nullopt;
}

}  // namespace quillmoor
