// SPDX-License-Identifier: GPL-2.0-or-later
#include "display/primitives.h"

#include <cstdlib>

namespace retrace {

void clearScreen(DisplayState& d)
{
    // Covers bytes 0 to 63,999; the last 1,536 bytes of video memory are left as they were.
    fillRect(d, 0, ScreenHeight, ScreenWidth, 0);
}

void fillRect(DisplayState& d, std::uint8_t colour, std::uint16_t rows, std::uint16_t width, std::uint16_t start)
{
    std::uint16_t row = start;
    // Each row starts 320 bytes after the previous one, and uint16_t wraps every address at
    // 65,536.
    for (int r = 0; r < rows; ++r, row = std::uint16_t(row + ScreenWidth)) {
        std::uint16_t at = row;
        for (int i = 0; i < width; ++i, ++at)
            d.VideoMemory[at] = colour;
    }
}

void plotPixel(DisplayState& d, std::int16_t x, std::int16_t y, std::uint8_t colour)
{
    // Nothing is clipped: e.g. (-1, 0) wraps to byte 65,535.
    d.VideoMemory[std::uint16_t(ScreenWidth * y + x)] = colour;
}

void drawLine(DisplayState& d, std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1, std::uint8_t colour)
{
    walkLine(x0, y0, x1, y1, [&](int x, int y) { plotPixel(d, std::int16_t(x), std::int16_t(y), colour); });
}

} // namespace retrace
