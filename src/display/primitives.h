// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Drawing into VideoMemory with the Mode13h layout (pixel (x, y) is byte
// 320*y + x). Nothing clips: every address wraps at 65,536.
#include <cstdint>
#include <cstdlib>

#include "display/display_state.h"

namespace retrace {

void clearScreen(DisplayState& d);
void fillRect(DisplayState& d, std::uint8_t colour, std::uint16_t rows, std::uint16_t width, std::uint16_t start);
void plotPixel(DisplayState& d, std::int16_t x, std::int16_t y, std::uint8_t colour);
// Visits the points of the line from (x0, y0) to (x1, y1) in the order they
// are drawn: integer steps along the major axis from the first end. The
// error term starts at 0, so the minor coordinate lags and the line ends
// exactly on (x1, y1).
template <class Visit>
void walkLine(int x0, int y0, int x1, int y1, Visit visit)
{
    const int sx = x1 < x0 ? -1 : 1;
    const int sy = y1 < y0 ? -1 : 1;
    const int ax = std::abs(x1 - x0);
    const int ay = std::abs(y1 - y0);
    int x = x0;
    int y = y0;
    int e = 0;
    visit(x, y);
    if (ax > ay) {
        for (int i = 0; i < ax; ++i) {
            x += sx;
            e += ay;
            if (e >= ax) {
                e -= ax;
                y += sy;
            }
            visit(x, y);
        }
    } else {
        for (int i = 0; i < ay; ++i) {
            y += sy;
            e += ax;
            if (e >= ay) {
                e -= ay;
                x += sx;
            }
            visit(x, y);
        }
    }
}

void drawLine(DisplayState& d, std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1, std::uint8_t colour);

} // namespace retrace
