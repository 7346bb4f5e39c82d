// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The block picture's memory operations, on BlockMode's one byte per 4x4
// block, 80 blocks a row.
#include <cstdint>

#include "show/intro.h"

namespace retrace {

constexpr int BlockScrollFrames = 50;
constexpr int BlockHoldFrames = 256;
constexpr int BlockShearFrames = 80;
constexpr int BlockEntryRow = 49; // the second-lowest screen row while DisplayStart is 80

struct ShearStrip {
    int first;   // memory block row; the strip is five rows tall
    bool right;
    int steps;   // per frame
};

// In the order a frame processes them.
inline constexpr ShearStrip ShearStrips[6] = {
    {7, true, 1}, {15, false, 1}, {21, true, 2}, {27, false, 2}, {33, true, 3}, {39, false, 3},
};

// Rows 0..49 take rows 1..50; row 50 is read, not changed.
void scrollBlocksUp(Intro& in);
// Copies the source row at `sourcePosition` in WorkBuffer into the entry row
// and advances the position by one row.
void putBlockRow(Intro& in, std::uint16_t& sourcePosition);
// Moves rows first..first+4 one block right; column 1 repeats into column 2.
void shearRight(Intro& in, int first);
// Moves rows first..first+4 one block left; column 79 repeats into column 78.
void shearLeft(Intro& in, int first);

} // namespace retrace
