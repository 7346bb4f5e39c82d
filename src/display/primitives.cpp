#include "display/primitives.h"

#include <cstdlib>

namespace retrace {

void clearScreen(DisplayState& d)
{
    fillRect(d, 0, ScreenHeight, ScreenWidth, 0);
}

void fillRect(DisplayState& d, std::uint8_t colour, std::uint16_t rows, std::uint16_t width, std::uint16_t start)
{
    std::uint16_t row = start;
    for (int r = 0; r < rows; ++r, row = std::uint16_t(row + ScreenWidth)) {
        std::uint16_t at = row;
        for (int i = 0; i < width; ++i, ++at)
            d.VideoMemory[at] = colour;
    }
}

void plotPixel(DisplayState& d, std::int16_t x, std::int16_t y, std::uint8_t colour)
{
    d.VideoMemory[std::uint16_t(ScreenWidth * y + x)] = colour;
}

void drawLine(DisplayState& d, std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1, std::uint8_t colour)
{
    // Integer steps along the major axis; the error term starts at 0, so the
    // minor coordinate lags and the line ends exactly on (x1, y1).
    const int dx = x1 - x0;
    const int dy = y1 - y0;
    const int sx = dx < 0 ? -1 : 1;
    const int sy = dy < 0 ? -1 : 1;
    const int ax = std::abs(dx);
    const int ay = std::abs(dy);
    int x = x0;
    int y = y0;
    int e = 0;
    plotPixel(d, std::int16_t(x), std::int16_t(y), colour);
    if (ax > ay) {
        for (int i = 0; i < ax; ++i) {
            x += sx;
            e += ay;
            if (e >= ax) {
                e -= ax;
                y += sy;
            }
            plotPixel(d, std::int16_t(x), std::int16_t(y), colour);
        }
    } else {
        for (int i = 0; i < ay; ++i) {
            y += sy;
            e += ax;
            if (e >= ay) {
                e -= ay;
                x += sx;
            }
            plotPixel(d, std::int16_t(x), std::int16_t(y), colour);
        }
    }
}

} // namespace retrace
