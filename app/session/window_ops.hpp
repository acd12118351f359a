#pragma once
// The operations the page may perform on its own window. Called on the
// event-loop thread only.
#include <optional>
#include <string_view>

namespace quillmoor {

enum class ResizeDirection { north, south, west, east, north_west, north_east, south_west, south_east };

// "North", "SouthEast", ... exactly as the page names its resize handles.
std::optional<ResizeDirection> parse_resize_direction(std::string_view name);

class WindowOps {
 public:
  virtual ~WindowOps() = default;
  virtual void minimize() = 0;
  virtual void toggle_maximize() = 0;
  virtual void close() = 0;
  virtual bool is_maximized() const = 0;
  // Drags follow the pointer press that is under way; without one they do
  // nothing.
  virtual void start_move_drag() = 0;
  virtual void start_resize_drag(ResizeDirection direction) = 0;
};

}  // namespace quillmoor
