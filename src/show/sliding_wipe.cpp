// SPDX-License-Identifier: GPL-2.0-or-later
#include "show/scenes.h"

namespace retrace {

namespace {

constexpr int WipeRows = 202; // rows 200 and 201 come into view while the start is above 0
constexpr int WipeColumnWidth = 4; // one display-start unit
constexpr int WipeSteps = 79;

// Clears the 4-pixel column at x on memory rows 0..201.
void clearWipeColumn(DisplayState& s, int x)
{
    for (int r = 0; r < WipeRows; ++r)
        for (int i = 0; i < WipeColumnWidth; ++i)
            s.VideoMemory[std::uint16_t(ScreenWidth * r + x + i)] = 0;
}

} // namespace

Routine slidingWipe(Intro& in)
{
    Display& d = in.display;
    // The first step moves two units; each later one moves one, ending on a
    // whole memory row (80 units), where the start is left.
    for (int k = 1; k <= WipeSteps; ++k) {
        co_await waitFrame(d);
        setDisplayStart(d.state, std::uint8_t(k + 1));
        clearWipeColumn(d.state, WipeColumnWidth * (k - 1));
    }
    clearWipeColumn(d.state, WipeColumnWidth * WipeSteps);
}

} // namespace retrace
