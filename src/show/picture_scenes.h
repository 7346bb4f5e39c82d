// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Palette motion of the picture scenes.
#include <array>
#include <cstdint>

#include "display/display_state.h"

namespace retrace {

constexpr int CyclePictureFrames = 400;

// Entries 1..255 move one place down a ring of 255; entry 0 stays.
void rotatePalette(std::array<std::uint8_t, DacSize>& palette);

} // namespace retrace
