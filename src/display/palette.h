// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The palette engine: every colour change of the show passes through here.
// The DAC is never read back, so the engine keeps ShadowPalette, the bytes it
// last wrote, and moves that copy one unit a step toward a goal.
#include <array>
#include <cstdint>

#include "display/display_state.h"
#include "display/frame_clock.h"
#include "display/routine.h"

namespace retrace {

struct PaletteEngine {
    std::array<std::uint8_t, DacSize> PaletteBuffer{}; // the scene's working palette
    std::array<std::uint8_t, DacSize> ShadowPalette{}; // from byte 0, whatever DacStartIndex is
    std::uint8_t DacStartIndex = 0;
    std::uint16_t LastPaletteCount = 0;
    std::uint8_t DoneFlag = 0;
};

// The display unit as the show sees it: adapter state and palette engine.
struct Display {
    DisplayState state{};
    PaletteEngine palette{};
    // A clock to step routines on by hand (the tests' play()); the show never
    // calls it, and the hosts drive the show on their own clocks.
    FrameClock* clock = nullptr;
};

// `co_await waitFrame(d)`: the routine goes on right after the next frame
// boundary, which shows `d.state` as it stands at the wait.
inline BoundaryWait waitFrame(Display&)
{
    return BoundaryWait{1};
}
inline BoundaryWait waitFrames(Display&, int n)
{
    return BoundaryWait{n};
}

enum PaletteOp : int {
    FadeUpFromBlack = 0,    // toward source, up, shadow cleared first; loops
    FadeDownToBlack = 1,    // toward 0, down; loops
    FadeAllToWhite = 2,     // toward 63, up, 768 bytes; loops
    FadeAllDownTo = 3,      // toward source, down, 768 bytes; loops
    FadeUpToWhite = 4,      // toward 63, up; loops
    FadeDownTo = 5,         // toward source, down; loops
    StepAllUpTo = 6,        // toward source, up, 768 bytes; one step
    StepAllToBlack = 7,     // toward 0, down, 768 bytes; one step
    StepUpTo = 8,           // toward source, up; one step
    StepToBlack = 9,        // toward 0, down; one step
    WriteDirect = 10,       // source straight to the DAC and the shadow
};

// Carries out one PaletteOp; sets LastPaletteCount (and DoneFlag for the
// single steps). A code above 10 does nothing. The single steps and the
// direct write wait for no boundary: they are done within the call, which
// gives back a finished routine. A loop is done by the routine it gives
// back, which the caller awaits: `co_await runPaletteOp(d, FadeDownTo, ...)`.
Routine runPaletteOp(Display& d, int code, int count, const std::uint8_t* source);
Routine fadeInFull(Display& d, const std::uint8_t* target);
Routine fadeOutFull(Display& d);
void writePalette(Display& d, const std::uint8_t* source);
void clearShadowPalette(Display& d);

} // namespace retrace
