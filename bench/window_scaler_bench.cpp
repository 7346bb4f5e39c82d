// The window's own enlargement: the cost of drawing a whole changed frame
// into the window's memory, as the window program does at each boundary when
// it draws without a graphics card.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/frame_scaler.h"
#include "platform/window_layout.h"

namespace {

using namespace retrace;

IndexedFrame busyFrame(int width, int height)
{
    IndexedFrame image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t(width) * std::size_t(height));
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = std::uint8_t(i * 31 + i / std::size_t(width) * 7);
    for (std::uint32_t i = 0; i < 256; ++i)
        image.palette[i] = i << 16 | (255 - i) << 8 | (i * 3 & 0xFF);
    return image;
}

void scaleWholeFrame(benchmark::State& state)
{
    const int frameWidth = int(state.range(0));
    const int frameHeight = int(state.range(1));
    const FrameLayout layout = layoutFrame(frameWidth, frameHeight, int(state.range(2)), int(state.range(3)));
    IndexedFrame image = busyFrame(frameWidth, frameHeight);
    std::vector<std::uint32_t> window(std::size_t(layout.screen.w) * std::size_t(layout.screen.h));
    FrameScaler scaler;
    std::uint32_t shift = 0;
    for (auto _ : state) {
        // A palette step, as most of the show's frames have: every row changes.
        image.palette[0] = ++shift;
        scaler.scale(image, layout, window.data(), layout.screen.w);
        benchmark::DoNotOptimize(window.data());
    }
}

BENCHMARK(scaleWholeFrame)
    ->Args({320, 200, 640, 480})
    ->Args({320, 200, 1280, 960})
    ->Args({720, 400, 640, 480})
    ->Unit(benchmark::kMicrosecond);

} // namespace
