#pragma once
// The main window's icon: 32x32 pixels, RGBA with 8 bits per channel, rows
// from the top. Rendered from app/icons/quillmoor.svg by app/icons/render.sh.
#include <cstddef>
#include <span>

namespace quillmoor {

inline constexpr std::size_t WINDOW_ICON_SIZE = 32;
inline constexpr std::size_t WINDOW_ICON_BYTES = WINDOW_ICON_SIZE * WINDOW_ICON_SIZE * 4;

std::span<const unsigned char, WINDOW_ICON_BYTES> window_icon_pixels();

}  // namespace quillmoor
