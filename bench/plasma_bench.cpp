// SPDX-License-Identifier: GPL-2.0-or-later
// One plasma frame of the logo and of the densest panel scene, against a
// plain copy of as many bytes: the renderer's cost per pixel in context.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "show/plasma.h"

namespace {

using namespace retrace;

std::unique_ptr<DisplayState> pictureDisplay()
{
    auto d = std::make_unique<DisplayState>();
    for (int i = 0; i < VideoMemorySize; ++i)
        d->VideoMemory[std::size_t(i)] = std::uint8_t(i % 7 == 0 ? 0 : 5); // some backdrop to skip
    return d;
}

void logoFrame(benchmark::State& state)
{
    auto d = pictureDisplay();
    PlasmaState plasma;
    PlasmaPanel p{21150, 289, 65, 320, 0, &plasma.DeltaGroups[0], &plasma.PhaseGroups[0], 0};
    for (auto _ : state) {
        drawPlasma(*d, p, 0xFD, 0x66);
        benchmark::DoNotOptimize(d->VideoMemory.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 289 * 65);
}

// Panel scene 5: four interleaved sub-panels, two per row parity.
void panelFiveFrame(benchmark::State& state)
{
    auto d = pictureDisplay();
    PlasmaState plasma;
    const std::uint16_t origins[4] = {16725, 16726, 17045, 17046};
    const std::uint8_t mixes[4] = {0x72, 0x05, 0x2E, 0x80};
    for (auto _ : state) {
        for (int s = 0; s < 4; ++s) {
            PlasmaPanel p{origins[s], 75, 48, 640, 1, &plasma.DeltaGroups[std::size_t(4 + s)],
                          &plasma.PhaseGroups[std::size_t(4 + s)], 1};
            drawPlasma(*d, p, 0x7E, mixes[s]);
        }
        benchmark::DoNotOptimize(d->VideoMemory.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 4 * 75 * 48);
}

void plainCopy(benchmark::State& state)
{
    const std::size_t bytes = std::size_t(state.range(0));
    std::vector<std::uint8_t> from(bytes, 7), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

BENCHMARK(logoFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(panelFiveFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(plainCopy)->Arg(289 * 65)->Arg(4 * 75 * 48)->Unit(benchmark::kMicrosecond);

} // namespace
