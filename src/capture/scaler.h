// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Sharp enlargement of a presented frame to the one fixed picture size of a
// video. Every mode fills the same picture, and the video's sample aspect
// ratio makes that picture 4:3 as on the monitor: each output pixel takes the
// colour of the raster dot under its top-left corner (nearest neighbour), so
// no colour is ever mixed or invented.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "display/display_state.h"
#include "display/presenter.h"

namespace retrace {

// 720 x 400 is the text raster itself; the 320 x 200 graphics raster fills it
// with every row twice and its columns 3, 2, 2, 2 times over, so that each
// 4 graphics pixels take 9 output pixels. Shown at 4:3, a pixel is 20/27 as
// wide as it is tall.
constexpr int PalettedVideoWidth = 720;
constexpr int PalettedVideoHeight = 400;

// 1600 x 1200, square pixels, holds the graphics raster as exact 5 x 6 blocks
// and the text raster as 3 lines a scan line and 20 pixels a 9-dot cell.
constexpr int LargeVideoWidth = 1600;
constexpr int LargeVideoHeight = 1200;

class ScreenScaler {
public:
    ScreenScaler(int outputWidth, int outputHeight) : width_(outputWidth), height_(outputHeight) {}

    int width() const { return width_; }
    int height() const { return height_; }

    // Writes the frame as 0x00RRGGBB words, `stride` bytes from row to row.
    void scale(const FrameImage& in, std::uint8_t* out, std::ptrdiff_t stride);
    // Writes the frame's indices, one byte a pixel.
    void scale(const IndexedFrame& in, std::uint8_t* out, std::ptrdiff_t stride);

private:
    void prepare(int sourceWidth, int sourceHeight);
    template <typename Pixel>
    void scalePixels(const Pixel* in, int sourceWidth, int sourceHeight, std::uint8_t* out, std::ptrdiff_t stride);

    int width_;
    int height_;
    int sourceWidth_ = 0;
    int sourceHeight_ = 0;
    std::vector<int> columns_; // source column of each output column
    std::vector<int> rows_;    // source row of each output row
};

} // namespace retrace
