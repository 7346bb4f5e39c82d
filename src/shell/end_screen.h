#pragma once
// The credits screen left on the display when the intro ends.
#include <array>
#include <cstdint>

#include "display/display_state.h"

namespace retrace {

constexpr int EndScreenHeaderSize = 16;
constexpr int EndScreenImageSize = EndScreenHeaderSize + TextScreenSize;

// A 16-byte label, then 25 rows of 80 cells: character, attribute.
extern const std::array<std::uint8_t, EndScreenImageSize> EndScreenImage;

void showEndScreen(DisplayState& d);

} // namespace retrace
