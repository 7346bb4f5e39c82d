// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The LED marquee's lamps: two grids of 8 x 25 cells, one colour index per
// lamp, lit or unlit through the palette alone.
#include <array>
#include <cstdint>

#include "show/intro.h"

namespace retrace {

constexpr int LedCellWidth = 12;
constexpr int LedCellHeight = 9;
constexpr int LedGridRows = 8;
constexpr int LedGridColumns = 25;
constexpr int MarqueePageWidth = 320; // bitmap columns; one page row per grid row
constexpr int MarqueeFrames = 320;    // one window column per frame

// A cell of 9 rows of 12 characters: '1' sets the pixel, ' ' leaves it.
using LedPattern = std::array<const char*, LedCellHeight>;

inline constexpr LedPattern LedDotPattern = {
    "            ",
    "   111111   ",
    "  11111111  ",
    " 1111111111 ",
    " 1111111111 ",
    " 1111111111 ",
    "  11111111  ",
    "   111111   ",
    "            ",
};

inline constexpr LedPattern LedRingPattern = {
    "            ",
    "   111111   ",
    "  11    11  ",
    " 11      11 ",
    " 11      11 ",
    " 11      11 ",
    "  11    11  ",
    "   111111   ",
    "            ",
};

inline constexpr std::uint8_t LedOnColour[3] = {63, 63, 63};
inline constexpr std::uint8_t LedOffColour[3] = {18, 18, 18};

// Top-left corner of a cell in VideoMemory; each grid row sits one pixel
// further left than the one above it.
struct LedCell {
    int x;
    int y;
    std::uint8_t colour;
};

// Upper grid (dots): bitmap row R, window column C.
constexpr LedCell upperLedCell(int R, int C)
{
    return {18 + LedCellWidth * C - R, 27 + LedCellHeight * R, std::uint8_t(1 + LedGridColumns * R + C)};
}

// Lower grid (rings): the upper grid mirrored, so it shares the upper grid's
// colour indices upside down and reversed.
constexpr LedCell lowerLedCell(int R, int C)
{
    return {298 - LedCellWidth * C - R, 102 + LedCellHeight * R, std::uint8_t(200 - LedGridColumns * R - C)};
}

// Sets PaletteBuffer entries 1..200 from the page window whose first column is t.
void setLampColours(Intro& in, int t);

} // namespace retrace
