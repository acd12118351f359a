#include "app/session/window_ops.hpp"

#include <array>
#include <utility>

namespace quillmoor {

std::optional<ResizeDirection> parse_resize_direction(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, ResizeDirection>, 8> NAMES = {{
      {"North", ResizeDirection::north},
      {"South", ResizeDirection::south},
      {"West", ResizeDirection::west},
      {"East", ResizeDirection::east},
      {"NorthWest", ResizeDirection::north_west},
      {"NorthEast", ResizeDirection::north_east},
      {"SouthWest", ResizeDirection::south_west},
      {"SouthEast", ResizeDirection::south_east},
  }};
  for (const auto& [text, direction] : NAMES) {
    if (text == name) return direction;
  }
  return std::nullopt;
}

}  // namespace quillmoor
