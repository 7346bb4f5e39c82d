// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The sprite of the bands scene: 98 x 98 bytes, colour 6 on 0, the shape
// within rows 1..94 (row 0 and rows 95..97 are all 0).
#include <array>
#include <cstdint>

namespace retrace {

constexpr int SpriteSize = 98;

extern const std::array<std::uint8_t, SpriteSize * SpriteSize> SpriteImage;

} // namespace retrace
