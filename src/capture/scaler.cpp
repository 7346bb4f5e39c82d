// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/scaler.h"

#include <algorithm>
#include <cstring>

namespace retrace {

// Both tables are rebuilt only when the source size changes. Output column x takes source column
// floor(x * sourceWidth / width_), with the product done in 64 bits. For 320 into 720, x = 0, 1
// and 2 give 0, x = 3 and 4 give 1 (3 * 320 / 720 = 1.33 and 4 * 320 / 720 = 1.78), and x = 5
// gives 2.
void ScreenScaler::prepare(int sourceWidth, int sourceHeight)
{
    if (sourceWidth == sourceWidth_ && sourceHeight == sourceHeight_)
        return;
    sourceWidth_ = sourceWidth;
    sourceHeight_ = sourceHeight;
    columns_.resize(std::size_t(width_));
    rows_.resize(std::size_t(height_));
    for (int x = 0; x < width_; ++x)
        columns_[std::size_t(x)] = int(std::int64_t(x) * sourceWidth / width_);
    for (int y = 0; y < height_; ++y)
        rows_[std::size_t(y)] = int(std::int64_t(y) * sourceHeight / height_);
}

template <typename Pixel>
void ScreenScaler::scalePixels(const Pixel* in, int sourceWidth, int sourceHeight, std::uint8_t* out,
                               std::ptrdiff_t stride)
{
    prepare(sourceWidth, sourceHeight);
    const std::size_t rowBytes = std::size_t(width_) * sizeof(Pixel);
    for (int y = 0; y < height_; ++y) {
        auto* line = reinterpret_cast<Pixel*>(out + y * stride);
        // Consecutive output rows that share a source row copy the finished row instead of
        // sampling again. For 200 rows into 400, every odd row is such a copy.
        if (y > 0 && rows_[std::size_t(y)] == rows_[std::size_t(y - 1)]) {
            // The same raster line again: copy the line just made.
            std::memcpy(line, out + (y - 1) * stride, rowBytes);
            continue;
        }
        const Pixel* source = &in[std::size_t(rows_[std::size_t(y)]) * std::size_t(sourceWidth)];
        // One-byte pixels at the same width need no column table, so the source row is copied
        // whole.
        if constexpr (sizeof(Pixel) == 1) {
            if (sourceWidth == width_) {
                std::memcpy(line, source, rowBytes);
                continue;
            }
        }
        for (int x = 0; x < width_; ++x)
            line[x] = source[columns_[std::size_t(x)]] & Pixel(0x00FFFFFFu); // no alpha in the video
    }
}

void ScreenScaler::scale(const FrameImage& in, std::uint8_t* out, std::ptrdiff_t stride)
{
    scalePixels(in.pixels.data(), in.width, in.height, out, stride);
}

void ScreenScaler::scale(const IndexedFrame& in, std::uint8_t* out, std::ptrdiff_t stride)
{
    scalePixels(in.pixels.data(), in.width, in.height, out, stride);
}

} // namespace retrace
