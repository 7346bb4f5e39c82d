// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The plasma logo's fade: up from black, a hold, down to black, one step a frame.
#include <cstdint>

#include "display/palette.h"

namespace retrace {

constexpr std::uint8_t LogoPanelMix = 0x66;

struct LogoFade {
    std::uint8_t rising = 1;      // 1 while the palette still fades in
    std::uint8_t stage = 0;       // 0 fading in, 1 holding, 2 fading out, 255 done
    std::uint8_t holdFrames = 40; // countdown of the hold
};

constexpr std::uint8_t LogoFadeDone = 255;

// One frame's step. The three tests run in order, and a stage set by one is
// seen by the next in the same call.
void stepLogoFade(Display& d, LogoFade& fade);

} // namespace retrace
