// SPDX-License-Identifier: GPL-2.0-or-later
// The cost of one poll of the music timer: the global volume read and one
// timer period of sound rendered into the output ring, as in steady playback.
#include <benchmark/benchmark.h>

#include <vector>

#include "music/music_control.h"
#include "music_tune.h"

#ifndef RETRACE_DATA_DIR
#define RETRACE_DATA_DIR "."
#endif

namespace retrace {
namespace {

// A card that takes whatever it is asked for and is drained by the benchmark.
struct DrainedOutput final : AudioOutput {
    SampleRing* ring = nullptr;
    AudioFormat open(int channels, int rate) override { return {channels, rate == 0 ? 48'000 : rate}; }
    void start(SampleRing& r) override { ring = &r; }
    void stop() override { ring = nullptr; }
    void close() override {}
    std::uint32_t periodFrames() const override { return 1024; }
};

void BM_MusicPoll(benchmark::State& state)
{
    DrainedOutput out;
    MusicControl music;
    music.output = &out;
    music.ticksFromFrameClock = true; // the benchmark is the timer
    detectMusicDevice(music);
    ModuleImage module = bench::loadBenchTune(RETRACE_DATA_DIR);
    startMusic(music, module);
    const int rate = music.player.format().rate;
    const std::size_t perTick = std::size_t(std::int64_t(rate) * MusicTimerDivisor / TimerInputHz);
    std::vector<std::int16_t> played(perTick * 2);
    for (auto _ : state) {
        state.PauseTiming();
        out.ring->drain(played.data(), perTick); // the card plays one timer period
        state.ResumeTiming();
        musicTimerTick(music.player);
    }
    stopMusic(music);
    state.counters["underruns"] = double(music.player.underruns());
    state.counters["frames_per_poll"] = double(perTick);
}
BENCHMARK(BM_MusicPoll);

} // namespace
} // namespace retrace
