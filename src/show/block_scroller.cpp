// SPDX-License-Identifier: GPL-2.0-or-later
#include "show/block_scroller.h"

#include <algorithm>

#include "show/scenes.h"

namespace retrace {

namespace {

constexpr int StripRows = 5;
constexpr int BlockMemoryClear = 8000; // rows 0..99

// Block rows are BlockColumns bytes each, packed from the start of video memory.
std::uint8_t* blockRow(Intro& in, int row)
{
    return in.display.state.VideoMemory.data() + BlockColumns * row;
}

} // namespace

void clearBlockMemory(Intro& in)
{
    std::fill_n(in.display.state.VideoMemory.begin(), BlockMemoryClear, 0);
}

void scrollBlocksUp(Intro& in)
{
    // Ascending byte copy, as a forward string move would do it.
    std::uint8_t* m = in.display.state.VideoMemory.data();
    // The source is always BlockColumns bytes ahead of the destination. Copying in ascending order
    // therefore reads each byte before it is overwritten.
    for (int i = 0; i < BlockColumns * (BlockEntryRow + 1); ++i)
        m[i] = m[i + BlockColumns];
}

void putBlockRow(Intro& in, std::uint16_t& sourcePosition)
{
    const std::uint8_t* source = in.show.WorkBuffer.data() + sourcePosition;
    // 50 frames of 80 bytes read WorkBuffer bytes 0 to 3999, which stays within its 4096 bytes.
    std::copy(source, source + BlockColumns, blockRow(in, BlockEntryRow));
    sourcePosition = std::uint16_t(sourcePosition + BlockColumns);
}

void shearRight(Intro& in, int first)
{
    for (int r = first; r < first + StripRows; ++r) {
        std::uint8_t* row = blockRow(in, r);
        // The copy runs from the right end, so each byte moves before its neighbour overwrites it.
        // Stopping at column 2 leaves columns 0 and 1 unchanged.
        for (int i = BlockColumns - 1; i >= 2; --i)
            row[i] = row[i - 1];
    }
}

void shearLeft(Intro& in, int first)
{
    for (int r = first; r < first + StripRows; ++r) {
        std::uint8_t* row = blockRow(in, r);
        // The copy runs from the left end, so the last column is never written and keeps its byte.
        for (int i = 0; i < BlockColumns - 1; ++i)
            row[i] = row[i + 1];
    }
}

Routine blockScroller(Intro& in)
{
    Display& d = in.display;
    std::uint16_t sourcePosition = 0;
    for (int f = 0; f < BlockScrollFrames; ++f) {
        co_await waitFrame(d);
        scrollBlocksUp(in);
        putBlockRow(in, sourcePosition);
    }
    co_await waitFrames(d, BlockHoldFrames);
    for (int f = 0; f < BlockShearFrames; ++f) {
        co_await waitFrame(d);
        // The strips cover rows 7-11, 15-19, 21-25, 27-31, 33-37 and 39-43, which never overlap.
        // Steps repeat the one-block shear within a frame.
        for (const ShearStrip& strip : ShearStrips)
            for (int i = 0; i < strip.steps; ++i) {
                if (strip.right)
                    shearRight(in, strip.first);
                else
                    shearLeft(in, strip.first);
            }
    }
}

} // namespace retrace
