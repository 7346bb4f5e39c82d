// SPDX-License-Identifier: GPL-2.0-or-later
// The presenter's cost per frame in each mode, and a whole headless walk.
#include <benchmark/benchmark.h>

#include <memory>

#include "display/presenter.h"

namespace {

using namespace retrace;

std::unique_ptr<DisplayState> filledDisplay(DisplayMode mode)
{
    auto d = std::make_unique<DisplayState>(makeTextModeDisplay());
    if (mode != DisplayMode::TextMode3) {
        setDisplayMode(*d, DisplayMode::Mode13h);
        if (mode == DisplayMode::BlockMode)
            setBlockMode(*d);
    }
    // Each byte is i * 31 truncated to eight bits, so neighbouring bytes differ: i = 9 gives 279,
    // stored as 23.
    for (int i = 0; i < VideoMemorySize; ++i)
        d->VideoMemory[std::size_t(i)] = std::uint8_t(i * 31);
    for (int i = 0; i < TextScreenSize; ++i)
        d->TextScreen[std::size_t(i)] = std::uint8_t(i * 7);
    // A nonzero start offset, so the presenter reads from an offset into video memory and not from
    // its first byte.
    d->DisplayStart = 2;
    return d;
}

// Builds the display once outside the timed loop, so only presentFrame is measured. The frame
// counter goes up by one each iteration and the same FrameImage is reused.
void presentMode(benchmark::State& state, DisplayMode mode)
{
    auto d = filledDisplay(mode);
    FrameImage image;
    std::uint64_t frame = 0;
    for (auto _ : state) {
        presentFrame(*d, frame++, image);
        benchmark::DoNotOptimize(image.pixels.data());
    }
}

BENCHMARK_CAPTURE(presentMode, Mode13h, DisplayMode::Mode13h)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(presentMode, BlockMode, DisplayMode::BlockMode)->Unit(benchmark::kMicrosecond);
// One case per mode. Each starts from text mode and is switched in filledDisplay.
BENCHMARK_CAPTURE(presentMode, TextMode3, DisplayMode::TextMode3)->Unit(benchmark::kMicrosecond);

} // namespace
