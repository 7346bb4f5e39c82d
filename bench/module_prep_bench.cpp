// SPDX-License-Identifier: GPL-2.0-or-later
// The cost of preparing the copy of the module that card 2 plays (its one
// tempo throughout), for modules made to cost a pattern walk the most and a
// large ordinary one, up to 16 MiB; and, for comparison, the plain copy the
// other cards play and libopenmpt's own load of the same file.
#include <benchmark/benchmark.h>

#include "crafted_s3m.h"
#include "music/music_control.h"

namespace retrace {
namespace {

using testing::CraftedKind;

using testing::imageOf;

void prepare(benchmark::State& state, std::uint16_t card)
{
    const auto kind = CraftedKind(state.range(0));
    const auto size = std::size_t(state.range(1));
    const ModuleImage image = imageOf(testing::craftedModule(kind, size).bytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(playerModuleCopy(image, card));
    state.SetLabel(testing::craftedName(kind));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
}

void BM_PrepareCardTwo(benchmark::State& state) { prepare(state, GravisUltrasound); }
void BM_PrepareCardFive(benchmark::State& state) { prepare(state, SoundBlasterPro); }

void preparationCases(benchmark::internal::Benchmark* b)
{
    for (const auto kind : {CraftedKind::ManyPointersToOnePattern, CraftedKind::LengthPastTheEnd,
                            CraftedKind::PatternsThatNeverEndARow, CraftedKind::Ordinary})
        for (const std::int64_t size : {331'000, 1 << 20, 16 << 20})
            if (kind != CraftedKind::Ordinary || size >= (1 << 20))
                b->Args({std::int64_t(kind), size});
    b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_PrepareCardTwo)->Apply(preparationCases);
BENCHMARK(BM_PrepareCardFive)->Apply(preparationCases);

// The whole of playerSetModule on card 2: the preparation and libopenmpt's
// load, which reads every pattern to its 64th row end or the end of the file.
void BM_SetModuleCardTwo(benchmark::State& state)
{
    struct Silent final : AudioOutput {
        AudioFormat open(int channels, int rate) override { return {channels, rate == 0 ? 48'000 : rate}; }
        void start(SampleRing&) override {}
        void stop() override {}
        void close() override {}
        std::uint32_t periodFrames() const override { return 1024; }
    } out;
    const auto kind = CraftedKind(state.range(0));
    ModuleImage image = imageOf(testing::craftedModule(kind, std::size_t(state.range(1))).bytes);
    MusicPlayer player;
    player.Output = &out;
    player.Settings.DeviceType = GravisUltrasound;
    player.Settings.TickFraction = UltrasoundTickFraction;
    player.playerInit();
    for (auto _ : state)
        benchmark::DoNotOptimize(player.playerSetModule(image));
    state.SetLabel(testing::craftedName(kind));
}
BENCHMARK(BM_SetModuleCardTwo)
    ->Args({std::int64_t(CraftedKind::ManyPointersToOnePattern), 331'000})
    ->Args({std::int64_t(CraftedKind::Ordinary), 16 << 20})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
} // namespace retrace
