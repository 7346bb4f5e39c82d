// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// FramePresenter: turns the display state at a boundary into a picture, the
// way the adapter would show it at that moment.
#include <array>
#include <cstdint>
#include <vector>

#include "display/display_state.h"

namespace retrace {

constexpr int TextPixelWidth = TextColumns * 9;  // 9-dot character cells
constexpr int TextPixelHeight = TextRows * GlyphHeight;

// The adapter's blink rates, in frames per phase.
constexpr int CursorBlinkFrames = 16;
constexpr int TextBlinkFrames = 32;

struct FrameImage {
    int width = 0;  // 320 x 200 in the graphics modes, 720 x 400 in text mode
    int height = 0;
    std::vector<std::uint32_t> pixels; // 0xAARRGGBB, row by row
};

// 6-bit DAC component to 8-bit intensity: 0 is none, 63 is full.
constexpr std::uint8_t dacToIntensity(std::uint8_t v)
{
    return std::uint8_t((v << 2) | (v >> 4));
}

// A frame as one byte a pixel and the 256 colours (0x00RRGGBB) the bytes stand for.
struct IndexedFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    std::array<std::uint32_t, 256> palette{};
};

// `frame` drives the blinking of text and cursor.
void presentFrame(const DisplayState& d, std::uint64_t frame, FrameImage& out);

// The picture at `frame` as colour indices. The graphics modes keep video
// memory's own values and the DAC as palette, so a frame that only moves
// colours changes the palette alone. Text mode draws with the attribute's
// colour numbers, DAC entries 0 to 15; entries 16 to 255 stay black.
void presentIndexedFrame(const DisplayState& d, std::uint64_t frame, IndexedFrame& out);

// The graphics modes as 320 x 200 colour indices into DacPalette.
void presentIndexed(const DisplayState& d, std::vector<std::uint8_t>& out);

} // namespace retrace
