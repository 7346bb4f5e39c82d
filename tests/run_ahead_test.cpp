// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "headless/headless.h"
#include "headless/png_writer.h"
#include "headless/frame_audio.h"
#include "music/music_timer.h"
#include "headless/run_ahead_audio.h"
#include "shell/start_screen.h"
#include "shell/startup.h"
#include "test_support.h"

namespace retrace {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int Rate = FrameAudioRenderer::DeviceRate;

// The whole run's sound, sample for sample.
struct SoundRecorder final : FrameAudioListener {
    std::vector<std::int16_t> samples; // interleaved stereo
    void onFrameAudio(std::uint64_t, const std::int16_t* s, std::size_t frames, const AudioFormat&) override
    {
        samples.insert(samples.end(), s, s + 2 * frames);
    }
};

// A sound device that answers the detection as the capture's Ultrasound
// does; once started, the test takes its samples as a real card would.
struct TestDevice final : AudioOutput {
    SampleRing* ring = nullptr;
    int starts = 0;
    AudioFormat open(int channels, int rate) override { return rate == 0 ? AudioFormat{channels, Rate} : AudioFormat{}; }
    void start(SampleRing& r) override
    {
        ring = &r;
        ++starts;
    }
    void stop() override { ring = nullptr; }
    void close() override {}
    std::uint32_t periodFrames() const override { return 0; }
};

// Sample frame of the card at which timer tick `k` falls.
std::uint64_t sampleAtTick(std::uint64_t k)
{
    return k * std::uint64_t(MusicTimerDivisor) * Rate / std::uint64_t(TimerInputHz);
}

// The time from boundary `n` to timer tick `k`, both counted from the music's start.
std::chrono::nanoseconds tickAfterBoundary(std::uint64_t k, std::uint64_t n)
{
    const double seconds = double(k) * MusicTimerDivisor / TimerInputHz - double(n) / FrameRateHz;
    return std::chrono::nanoseconds(std::llround(seconds * 1e9));
}

// The window's run as main sets it up, on a device the test drives.
struct LaterRun {
    std::unique_ptr<Intro> intro = std::make_unique<Intro>();
    TestDevice device;
    RunAheadAudio ahead{device};
    MusicControl music;
    ModuleImage module;
    KeyBuffer keys;
    MachineChecks checks{[] { return true; }, [] { return true; }};
    std::FILE* quiet = std::fopen("/dev/null", "w");
    std::optional<IntroRun> run;

    explicit LaterRun(const std::string& dir)
    {
        intro->display.state = makeStartScreen("/retrace", "retrace");
        intro->show.dataDirectory = dir;
        intro->keyboard = &keys;
        ahead.attach(music);
        run.emplace(*intro, music, module, checks, quiet, dir);
    }
    ~LaterRun()
    {
        run.reset();
        std::fclose(quiet);
    }
};

// A run played ahead to boundary N shows there the picture retrace-capture
// writes for N, and the music goes on from there in real time as in a run
// from the start: the device plays the whole run's samples from N's on, not
// one lost or repeated, and the timer's ticks fall due where the whole
// run's fall, so that through the fade each tick renders at the same
// volume. Boundaries in the show and in the closing scene, played on
// through the fade.
TEST(RunAhead, GoesOnFromTheBoundaryWithTheWholeRunsPictureAndMusic)
{
    const std::string dir = testing::binDir().string();
    HeadlessOptions measure;
    measure.dataDirectory = dir;
    const std::uint64_t last = measureHeadless(measure).boundaries;
    ASSERT_GT(last, 2000u);
    const std::uint64_t starts[] = {1510, last - 300};
    constexpr std::uint64_t Compared = 290; // boundaries played on after each, short of the run's end

    const fs::path out = testing::makeTempDir("run-ahead");
    SoundRecorder whole;
    FrameAudioRenderer card(whole);
    HeadlessOptions options = measure;
    options.audio = &card;
    fs::create_directories(out / "capture");
    std::vector<std::unique_ptr<PngFrameWriter>> frames;
    for (std::uint64_t n : starts) {
        frames.push_back(std::make_unique<PngFrameWriter>(out / "capture", n, n));
        options.sinks.push_back(frames.back().get());
    }
    ASSERT_EQ(runHeadless(options).boundaries, last);

    for (const std::uint64_t n : starts) {
        SCOPED_TRACE(n);
        LaterRun later(dir);
        ASSERT_TRUE(runAhead(*later.run, later.keys, n, {&later.ahead}));
        EXPECT_EQ(later.device.starts, 0) << "the device played during the run ahead";
        EXPECT_FALSE(later.keys.keyWaiting()) << "the viewer's key was left in the buffer";

        FrameImage image;
        std::vector<std::uint8_t> indices;
        const fs::path picture = out / ("ahead-" + std::to_string(n) + ".png");
        ASSERT_TRUE(writeFramePng(picture, later.run->shown(), n, image, indices));
        EXPECT_TRUE(testing::readBytes(picture) == testing::readBytes(out / "capture" / frameFileName(n)));

        const auto t0 = MusicTimer::Clock::time_point(1000h);
        later.ahead.goLive(t0);
        // The viewer's key at once: the closing picture then ends where the
        // whole run's does, and its fade is compared too.
        later.keys.pushKey(ViewerKey);
        ASSERT_EQ(later.device.starts, 1);
        ASSERT_NE(later.device.ring, nullptr);

        // The card takes its samples at the boundaries' pace; each tick is
        // due no earlier and no later than where it falls on the frame clock.
        std::vector<std::int16_t> heard;
        std::uint64_t played = sampleAtBoundary(n, Rate);
        std::uint64_t tick = later.ahead.pace().ticks() + 1;
        const auto take = [&](std::uint64_t until) {
            heard.resize(heard.size() + 2 * std::size_t(until - played));
            later.device.ring->drain(heard.data() + heard.size() - 2 * std::size_t(until - played),
                                     std::size_t(until - played));
            played = until;
        };
        for (std::uint64_t b = n + 1; b <= n + Compared; ++b) {
            ASSERT_TRUE(later.run->advance());
            for (; sampleAtTick(tick) <= sampleAtBoundary(b, Rate); ++tick) {
                take(sampleAtTick(tick));
                const auto due = t0 + tickAfterBoundary(tick, n);
                ASSERT_FALSE(later.music.timer.runDueTick(due - 50us)) << "tick " << tick << " early";
                ASSERT_TRUE(later.music.timer.runDueTick(due + 50us)) << "tick " << tick << " late";
            }
            take(sampleAtBoundary(b, Rate));
        }
        EXPECT_EQ(later.device.ring->underruns(), 0u);
        const auto from = whole.samples.begin() + std::ptrdiff_t(2 * sampleAtBoundary(n, Rate));
        ASSERT_LE(heard.size(), std::size_t(whole.samples.end() - from));
        const auto differs = std::mismatch(heard.begin(), heard.end(), from);
        EXPECT_TRUE(differs.first == heard.end())
            << "the first sample that differs is frame " << (differs.first - heard.begin()) / 2 << " after N: "
            << *differs.first << " for " << *differs.second;
        EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [](std::int16_t s) { return s != 0; }))
            << "silence proves nothing";
    }
}

// Played ahead past the program's end, the run says so.
TEST(RunAhead, EndsFalseWhenTheRunEndsFirst)
{
    const std::string dir = testing::makeTempDir("run-ahead-short").string();
    testing::writeFile(fs::path(dir) / "KUVENDA.DAT", {});
    testing::writeFile(fs::path(dir) / "TOBRIS.S3M", testing::toneModule());
    HeadlessOptions measure;
    measure.dataDirectory = dir;
    const std::uint64_t last = measureHeadless(measure).boundaries;
    LaterRun within(dir);
    EXPECT_TRUE(runAhead(*within.run, within.keys, last, {&within.ahead}));
    LaterRun past(dir);
    EXPECT_FALSE(runAhead(*past.run, past.keys, last + 1, {&past.ahead}));
}

} // namespace
} // namespace retrace
