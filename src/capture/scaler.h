#pragma once
// Sharp enlargement of a presented frame to the one fixed picture size of a
// video. Every mode fills the same 4:3 picture, as on the monitor: each output
// pixel takes the colour of the raster dot under its centre-left corner
// (nearest neighbour), so no colour is ever mixed or invented.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "display/presenter.h"

namespace retrace {

// 1600 x 1200 holds the 320 x 200 graphics raster as exact 5 x 6 blocks and
// the 720 x 400 text raster as exact 3 scan lines per line and 20 pixels per
// 9-dot cell, so every character cell comes out alike.
constexpr int VideoWidth = 1600;
constexpr int VideoHeight = 1200;

class ScreenScaler {
public:
    ScreenScaler(int outputWidth, int outputHeight) : width_(outputWidth), height_(outputHeight) {}

    int width() const { return width_; }
    int height() const { return height_; }

    // Writes the frame as 0x00RRGGBB words, `stride` bytes from row to row.
    void scale(const FrameImage& in, std::uint8_t* out, std::ptrdiff_t stride);

private:
    void prepare(int sourceWidth, int sourceHeight);

    int width_;
    int height_;
    int sourceWidth_ = 0;
    int sourceHeight_ = 0;
    std::vector<int> columns_; // source column of each output column
    std::vector<int> rows_;    // source row of each output row
};

} // namespace retrace
