// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The bands scene: four sweeping segments, the growing and sliding square,
// and the sprite stamped onto it and sunk away.
#include <array>
#include <cstdint>

#include "display/display_state.h"

namespace retrace {

struct SweepLine {
    std::int16_t x0 = 0, y0 = 0; // first point: every draw starts here
    std::int16_t x1 = 0, y1 = 0;
    std::uint8_t colour = 0;
    std::int16_t dx = 0, dy = 0; // both points move by this after each draw
};

// A, B (vertical bands, moving down and up), C, D (horizontal bands, moving left and right).
constexpr std::array<SweepLine, 4> FirstSweepLines = {{
    {10, 0, 40, 0, 1, 0, 1},
    {280, 199, 310, 199, 2, 0, -1},
    {319, 10, 319, 40, 3, -1, 0},
    {0, 190, 0, 160, 4, 1, 0},
}};

constexpr int SweepFrames = 40;
constexpr int VerticalPairsPerFrame = 5;    // A and B: 200 rows in 40 frames
constexpr int HorizontalPairsPerFrame = 8;  // C and D: 320 columns in 40 frames

void drawSweep(DisplayState& d, SweepLine& line); // one draw, then the move

constexpr int SquareTop = 52;
constexpr int SquareLeft = 50;
constexpr int GrowFrames = 98;
constexpr int SlideFrames = 57;

struct Square {
    std::uint16_t height = 1;
    std::uint16_t width = 1;
    std::uint16_t leftColumn = SquareLeft;
    std::uint16_t nextColumn = SquareLeft + 1;
};

void growSquare(DisplayState& d, Square& sq);
void slideSquare(DisplayState& d, Square& sq);

constexpr int SpriteLeft = 107;       // the square's left edge after the slide
constexpr int SpriteTop = 52;
constexpr int SpriteMaskedRows = 95;  // rows 95..97 are empty
constexpr int PauseFrames = 170;
constexpr int SinkFrames = 98;

// `image` is 98 x 98 bytes, row by row.
void drawSpriteMasked(DisplayState& d, const std::uint8_t* image, int rows);
void drawSpriteOpaque(DisplayState& d, const std::uint8_t* image, int top, int rows);

} // namespace retrace
