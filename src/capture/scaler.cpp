#include "capture/scaler.h"

#include <algorithm>
#include <cstring>

namespace retrace {

namespace {

std::uint32_t rgbOf(const std::uint8_t* dac)
{
    return std::uint32_t(dacToIntensity(dac[0])) << 16 | std::uint32_t(dacToIntensity(dac[1])) << 8 |
           dacToIntensity(dac[2]);
}

} // namespace

void presentIndexedFrame(const DisplayState& d, std::uint64_t frame, IndexedFrame& out)
{
    if (d.mode != DisplayMode::TextMode3) {
        presentIndexed(d, out.pixels);
        out.width = ScreenWidth;
        out.height = ScreenHeight;
        for (std::size_t i = 0; i < 256; ++i)
            out.palette[i] = rgbOf(&d.DacPalette[3 * i]);
        return;
    }
    // Text comes from the presenter in colour; every colour it draws is one
    // of the first 16 DAC entries, and the first entry of a colour stands
    // for it. Entries 16 to 255 stay black.
    thread_local FrameImage text;
    presentFrame(d, frame, text);
    out.width = text.width;
    out.height = text.height;
    out.pixels.resize(text.pixels.size());
    out.palette.fill(0);
    for (std::size_t i = 0; i < 16; ++i)
        out.palette[i] = rgbOf(&d.DacPalette[3 * i]);
    std::uint32_t lastColour = 0;
    std::uint8_t lastIndex = 0;
    for (std::size_t i = 0; i < text.pixels.size(); ++i) {
        const std::uint32_t colour = text.pixels[i] & 0x00FFFFFFu;
        if (colour != lastColour || i == 0) {
            lastColour = colour;
            lastIndex = std::uint8_t(std::find(out.palette.begin(), out.palette.begin() + 16, colour) -
                                     out.palette.begin());
        }
        out.pixels[i] = lastIndex;
    }
}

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
        if (y > 0 && rows_[std::size_t(y)] == rows_[std::size_t(y - 1)]) {
            // The same raster line again: copy the line just made.
            std::memcpy(line, out + (y - 1) * stride, rowBytes);
            continue;
        }
        const Pixel* source = &in[std::size_t(rows_[std::size_t(y)]) * std::size_t(sourceWidth)];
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
