#include "app/session/window_icon.hpp"

namespace quillmoor {
namespace {

constexpr unsigned char ICON_PIXELS[] = {
#include "app/icons/window_icon_pixels.inc"
};
// A re-rendered icon of another size must not slip through as a smear.
static_assert(sizeof ICON_PIXELS == WINDOW_ICON_BYTES, "window_icon_pixels.inc must hold 32x32 RGBA pixels");

}  // namespace

std::span<const unsigned char, WINDOW_ICON_BYTES> window_icon_pixels() {
  return std::span<const unsigned char, WINDOW_ICON_BYTES>(ICON_PIXELS, WINDOW_ICON_BYTES);
}

}  // namespace quillmoor
