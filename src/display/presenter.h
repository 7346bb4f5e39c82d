#pragma once
// FramePresenter: turns the display state at a boundary into a picture, the
// way the adapter would show it at that moment.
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

// `frame` drives the blinking of text and cursor.
void presentFrame(const DisplayState& d, std::uint64_t frame, FrameImage& out);

// The graphics modes as 320 x 200 colour indices into DacPalette.
void presentIndexed(const DisplayState& d, std::vector<std::uint8_t>& out);

} // namespace retrace
