// SPDX-License-Identifier: GPL-2.0-or-later
// The VGA look's cost per frame at the sizes a video is made at, and the
// H.264 planes made from the sharp picture's indices or the look's RGB.
#include <benchmark/benchmark.h>

#include <vector>

#include "capture/scaler.h"
#include "capture/yuv_planes.h"
#include "display/vga_look.h"

namespace {

using namespace retrace;

// Makes a frame of the given size whose pixel is i * 31 plus its row number, truncated to a byte,
// so each row is shifted by one against the row above. The palette has all 256 entries, each i *
// 0x030507 kept to its low 24 bits: entry 1 is 0x030507.
IndexedFrame patterned(int width, int height)
{
    IndexedFrame f{width, height, {}, {}};
    for (int i = 0; i < width * height; ++i)
        f.pixels.push_back(std::uint8_t(i * 31 + i / width));
    for (std::size_t i = 0; i < 256; ++i)
        f.palette[i] = std::uint32_t(i * 0x030507u) & 0xFFFFFFu;
    return f;
}

void look(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    // A nonzero third argument picks a frame at the text screen's pixel size. Zero picks one at
    // the graphics screen's size.
    const IndexedFrame frame = state.range(2) ? patterned(TextPixelWidth, TextPixelHeight)
                                              : patterned(ScreenWidth, ScreenHeight);
    VgaLook vga(w, h);
    // One 32-bit pixel per output position, so draw gets a byte pitch of w * 4.
    std::vector<std::uint32_t> out(std::size_t(w) * std::size_t(h));
    for (auto _ : state) {
        vga.draw(frame, reinterpret_cast<std::uint8_t*>(out.data()), w * 4);
        benchmark::DoNotOptimize(out.data());
    }
}
// The graphics frame at three output sizes, and the text frame at 1440 x 1080.
BENCHMARK(look)->Args({1440, 1080, 0})->Args({1600, 1200, 0})->Args({2880, 2160, 0})->Args({1440, 1080, 1})
    ->Unit(benchmark::kMillisecond);

// The look straight into the H.264 planes.
void lookIntoPlanes(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const IndexedFrame frame = state.range(2) ? patterned(TextPixelWidth, TextPixelHeight)
                                              : patterned(ScreenWidth, ScreenHeight);
    VgaLook vga(w, h);
    // 4:2:0 planes: a full-size Y plane, and U and V at a quarter of its size each. At 1440 x 1080
    // that is 1,555,200 bytes for Y and 388,800 each for U and V, with row pitches w, w / 2 and w
    // / 2.
    std::vector<std::uint8_t> y(std::size_t(w) * std::size_t(h)), u(y.size() / 4), v(y.size() / 4);
    const VgaLookPlanes planes = lookPlanes({{y.data(), u.data(), v.data()}, {w, w / 2, w / 2}});
    for (auto _ : state) {
        vga.draw(frame, planes);
        benchmark::DoNotOptimize(y.data());
    }
}
BENCHMARK(lookIntoPlanes)->Args({1440, 1080, 0})->Args({1600, 1200, 0})->Args({2880, 2160, 0})
    ->Args({1440, 1080, 1})->Unit(benchmark::kMillisecond);

// Times the path from the sharp picture: scaling to one index per output pixel, then turning the
// indices into YUV through a palette.
void planesFromIndices(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const IndexedFrame frame = patterned(ScreenWidth, ScreenHeight);
    ScreenScaler scaler(w, h);
    std::vector<std::uint8_t> indices(std::size_t(w) * std::size_t(h)), y(indices.size()), u(indices.size() / 4),
        v(indices.size() / 4);
    const YuvPlanes planes{{y.data(), u.data(), v.data()}, {w, w / 2, w / 2}};
    YuvPalette palette;
    for (auto _ : state) {
        scaler.scale(frame, indices.data(), w);
        // The palette is converted inside the loop, so its cost is counted in every frame, as when
        // it can change between frames.
        toYuvPalette(frame.palette, palette);
        indicesToYuv420(indices.data(), w, w, h, palette, planes);
        benchmark::DoNotOptimize(y.data());
    }
}
BENCHMARK(planesFromIndices)->Args({1440, 1080})->Args({2880, 2160})->Unit(benchmark::kMillisecond);

void planesFromRgb(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<std::uint32_t> rgb(std::size_t(w) * std::size_t(h));
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = std::uint32_t(i * 2654435761u) & 0xFFFFFFu;
    std::vector<std::uint8_t> y(rgb.size()), u(rgb.size() / 4), v(rgb.size() / 4);
    const YuvPlanes planes{{y.data(), u.data(), v.data()}, {w, w / 2, w / 2}};
    for (auto _ : state) {
        // The 32-bit pixels are read as bytes with a pitch of w * 4.
        rgbToYuv420(reinterpret_cast<const std::uint8_t*>(rgb.data()), w * 4, w, h, planes);
        benchmark::DoNotOptimize(y.data());
    }
}
BENCHMARK(planesFromRgb)->Args({1440, 1080})->Args({2880, 2160})->Unit(benchmark::kMillisecond);

} // namespace
