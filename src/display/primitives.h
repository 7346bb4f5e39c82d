#pragma once
// Drawing into VideoMemory with the Mode13h layout (pixel (x, y) is byte
// 320*y + x). Nothing clips: every address wraps at 65,536.
#include <cstdint>

#include "display/display_state.h"

namespace retrace {

void clearScreen(DisplayState& d);
void fillRect(DisplayState& d, std::uint8_t colour, std::uint16_t rows, std::uint16_t width, std::uint16_t start);
void plotPixel(DisplayState& d, std::int16_t x, std::int16_t y, std::uint8_t colour);
void drawLine(DisplayState& d, std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1, std::uint8_t colour);

} // namespace retrace
