// SPDX-License-Identifier: GPL-2.0-or-later
#include "show/led_marquee.h"

#include <algorithm>

#include "show/scenes.h"

namespace retrace {

namespace {

void drawLedCell(DisplayState& s, const LedCell& cell, const LedPattern& pattern)
{
    for (int y = 0; y < LedCellHeight; ++y)
        for (int x = 0; x < LedCellWidth; ++x)
            if (pattern[y][x] != ' ')
                s.VideoMemory[std::uint16_t(ScreenWidth * (cell.y + y) + cell.x + x)] = cell.colour;
}

} // namespace

void drawLedGrids(Intro& in)
{
    DisplayState& s = in.display.state;
    for (int R = 0; R < LedGridRows; ++R)
        for (int C = 0; C < LedGridColumns; ++C)
            drawLedCell(s, upperLedCell(R, C), LedDotPattern);
    for (int R = 0; R < LedGridRows; ++R)
        for (int C = 0; C < LedGridColumns; ++C)
            drawLedCell(s, lowerLedCell(R, C), LedRingPattern);
}

void setLampColours(Intro& in, int t)
{
    // The page is read as one run of bytes: past column 319 the window goes on
    // into the next page row, and below the last row into the zeros after it.
    const auto& page = in.show.WorkBuffer;
    auto& palette = in.display.palette.PaletteBuffer;
    for (int r = 0; r < LedGridRows; ++r)
        for (int c = 0; c < LedGridColumns; ++c) {
            const std::uint8_t* colour = page[t + MarqueePageWidth * r + c] != 0 ? LedOnColour : LedOffColour;
            std::copy(colour, colour + 3, palette.begin() + 3 * (1 + LedGridColumns * r + c));
        }
}

Routine runMarquee(Intro& in)
{
    Display& d = in.display;
    for (int t = 0; t < MarqueeFrames; ++t) {
        setLampColours(in, t);
        co_await waitFrame(d);
        writePalette(d, d.palette.PaletteBuffer.data());
    }
}

} // namespace retrace
