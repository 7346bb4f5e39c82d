// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <vector>

#include "crafted_s3m.h"
#include "display/realtime_clock.h"
#include "headless/frame_audio.h"
#include "headless/wav_writer.h"
#include "music/music_control.h"
#include "test_support.h"

namespace retrace {
namespace {

using testing::ClockedDisplay;

using testing::imageOf;

// Keeps the sound of every frame.
struct FrameRecorder final : FrameAudioListener {
    void onFrameAudio(std::uint64_t, const std::int16_t* samples, std::size_t frames, const AudioFormat& f) override
    {
        format = f;
        perFrame.emplace_back(samples, samples + frames * std::size_t(f.channels));
    }
    AudioFormat format{};
    std::vector<std::vector<std::int16_t>> perFrame;
};

double rms(const std::vector<std::int16_t>& s)
{
    double sum = 0;
    for (const std::int16_t v : s)
        sum += double(v) * v;
    return s.empty() ? 0.0 : std::sqrt(sum / double(s.size()));
}

// The music wired to a virtual clock, as the headless capture wires it.
struct VirtualMusic {
    ClockedDisplay screen;
    FrameRecorder recorder;
    FrameAudioRenderer renderer;
    MusicControl music;
    explicit VirtualMusic(std::uint16_t card = GravisUltrasound) : renderer(recorder, card)
    {
        music.output = &renderer;
        music.ticksFromFrameClock = true;
        renderer.attach(music.player);
        screen.clock.addSink(&renderer);
    }
    Display& display() { return *screen.display; }
};

// An audio output whose answers the test decides; it records every open.
struct FakeOutput final : AudioOutput {
    std::function<AudioFormat(int, int)> answer = [](int channels, int rate) {
        return AudioFormat{channels, rate == 0 ? 44'100 : rate};
    };
    struct Open {
        int channels, rate;
        bool operator==(const Open&) const = default;
    };
    std::vector<Open> opens;
    SampleRing* ring = nullptr;
    int starts = 0, stops = 0;

    AudioFormat open(int channels, int rate) override
    {
        opens.push_back({channels, rate});
        return answer(channels, rate);
    }
    void start(SampleRing& r) override
    {
        ring = &r;
        ++starts;
    }
    void stop() override
    {
        ring = nullptr;
        ++stops;
    }
    void close() override {}
    std::uint32_t periodFrames() const override { return 512; }
};

// ---- The sample ring between the poll and the card ----

// Stereo frames numbered from `first`: left n, right -n.
std::vector<std::int16_t> numbered(int first, std::size_t frames)
{
    std::vector<std::int16_t> s(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        s[2 * i] = std::int16_t(first + int(i));
        s[2 * i + 1] = std::int16_t(-(first + int(i)));
    }
    return s;
}

TEST(SampleRing, DrainsBeforeThePollHasRenderedAreSilentButNoUnderrun)
{
    SampleRing ring;
    ring.reset(2, 100); // rounded up to 128 frames
    EXPECT_EQ(ring.capacityFrames(), 128u);
    std::vector<std::int16_t> out(20, 7);
    EXPECT_EQ(ring.drain(out.data(), 10), 0u);
    EXPECT_EQ(out, std::vector<std::int16_t>(20, 0));
    EXPECT_EQ(ring.underruns(), 0u) << "the card may ask before the first poll";
    ring.push(numbered(1, 4).data(), 4);
    ring.drain(out.data(), 10); // 4 frames, then 6 of silence: now an underrun
    EXPECT_EQ(std::vector<std::int16_t>(out.begin(), out.begin() + 8), numbered(1, 4));
    EXPECT_EQ(std::vector<std::int16_t>(out.begin() + 8, out.end()), std::vector<std::int16_t>(12, 0));
    EXPECT_EQ(ring.underruns(), 1u);
}

TEST(SampleRing, AFullRingTakesOnlyWhatFitsAndWrapsRoundInOrder)
{
    SampleRing ring;
    ring.reset(2, 64);
    EXPECT_EQ(ring.push(numbered(0, 100).data(), 100), 64u) << "no more than its capacity";
    EXPECT_EQ(ring.push(numbered(100, 1).data(), 1), 0u);
    std::vector<std::int16_t> out(2 * 64);
    // Taken and refilled in pieces that do not divide the capacity, the
    // frames come out in order across the wrap, with none lost or doubled.
    int next = 0, pushed = 64;
    for (int round = 0; round < 50; ++round) {
        const std::size_t take = std::size_t(1 + round * 7 % 40);
        ASSERT_EQ(ring.drain(out.data(), take), take);
        ASSERT_EQ(std::vector<std::int16_t>(out.begin(), out.begin() + std::ptrdiff_t(2 * take)),
                  numbered(next, take)) << "round " << round;
        next += int(take);
        const std::size_t room = ring.capacityFrames() - ring.queuedFrames();
        ASSERT_EQ(ring.push(numbered(pushed, room).data(), room), room);
        pushed += int(room);
    }
    EXPECT_EQ(ring.underruns(), 0u);
    EXPECT_EQ(ring.framesDrained(), std::uint64_t(next));
    EXPECT_EQ(ring.framesPushed(), std::uint64_t(pushed));
}

// ---- Fade-out ----

TEST(FadeOut, SixtyFourStepsTakeTwoBoundariesEachAndTheSoundDiesAway)
{
    VirtualMusic v;
    auto module = imageOf(testing::toneModule());
    ASSERT_EQ(detectMusicDevice(v.music), DeviceFound);
    startMusic(v.music, module);
    testing::passBoundaries(v.display(), 20);
    const std::uint64_t before = v.screen.frames();
    testing::play(v.display(), fadeMusicOut(v.display(), module));
    EXPECT_EQ(v.screen.frames() - before, 128u);
    EXPECT_EQ(module.block[GlobalVolumeOffset], 0);
    // The card plays what the polls rendered ahead of it, about 87 ms (six
    // frames) at 48 kHz; after that only silence is left.
    testing::passBoundaries(v.display(), 10);
    stopMusic(v.music);

    const auto& frames = v.recorder.perFrame;
    ASSERT_EQ(frames.size(), 20u + 128u + 10u);
    EXPECT_EQ(v.recorder.format.channels, 2);
    EXPECT_EQ(v.recorder.format.rate, 48'000);
    EXPECT_EQ(v.renderer.underruns(), 0u);

    // Levels per fade step (two frames each), against the full level before.
    const double full = rms(frames[18]);
    ASSERT_GT(full, 1000.0);
    std::vector<double> steps;
    for (std::size_t s = 0; s < 64; ++s) {
        std::vector<std::int16_t> both = frames[20 + 2 * s];
        both.insert(both.end(), frames[21 + 2 * s].begin(), frames[21 + 2 * s].end());
        steps.push_back(rms(both) / full);
    }
    EXPECT_GT(steps[0], 0.9);
    for (std::size_t s = 1; s < steps.size(); ++s)
        EXPECT_LE(steps[s], steps[s - 1] + 0.02) << "step " << s;
    EXPECT_NEAR(steps[32], 0.5, 0.1); // the card plays a few polls behind the byte
    EXPECT_LT(steps[63], 0.1);
    for (std::size_t f = 20 + 128 + 7; f < frames.size(); ++f)
        for (const std::int16_t s : frames[f])
            ASSERT_EQ(s, 0) << "frame " << f;
}

struct FadeCase {
    std::uint8_t storedVolume;
    std::uint64_t frames;
};

class FadeLength : public ::testing::TestWithParam<FadeCase> {};

TEST_P(FadeLength, TwoBoundariesForEachStepFromTheStoredValue)
{
    // Without a sound device the fade takes its full time all the same.
    ClockedDisplay screen;
    auto module = imageOf(testing::toneModule(GetParam().storedVolume));
    testing::play(*screen.display, fadeMusicOut(*screen.display, module));
    EXPECT_EQ(screen.frames(), GetParam().frames);
    EXPECT_EQ(module.block[GlobalVolumeOffset], 0);
}

INSTANTIATE_TEST_SUITE_P(Volumes, FadeLength,
                         ::testing::Values(FadeCase{64, 128}, FadeCase{32, 64}, FadeCase{0, 0}, FadeCase{1, 2}, FadeCase{100, 200},
                                           FadeCase{255, 510}));

TEST(FadeOut, ImageTooShortToHoldTheVolumeEndsAtOnce)
{
    ClockedDisplay screen;
    ModuleImage module = imageOf({});
    testing::play(*screen.display, fadeMusicOut(*screen.display, module));
    EXPECT_EQ(screen.frames(), 0u);
}

// ---- Device detection ----

struct DetectCase {
    const char* name;
    std::function<AudioFormat(int, int)> answer;
    std::uint16_t result;
    std::uint16_t deviceType;
    std::uint16_t mixRate;
    std::vector<FakeOutput::Open> opens; // through startMusic
};

class Detection : public ::testing::TestWithParam<DetectCase> {};

TEST_P(Detection, TriesTheCardsBestFirst)
{
    const DetectCase& c = GetParam();
    FakeOutput out;
    out.answer = c.answer;
    MusicControl music;
    music.output = &out;
    EXPECT_EQ(detectMusicDevice(music), c.result);
    EXPECT_EQ(music.player.Settings.DeviceType, c.deviceType);
    EXPECT_EQ(music.deviceType, c.deviceType);
    EXPECT_EQ(music.player.CardPort == NoCardPort, c.deviceType == NoDevice);
    if (c.deviceType != NoDevice) {
        EXPECT_EQ(music.player.Settings.MixRate, c.mixRate);
    }
    auto module = imageOf(testing::toneModule());
    startMusic(music, module);
    stopMusic(music);
    EXPECT_EQ(out.opens, c.opens);
    EXPECT_EQ(out.starts, c.deviceType == NoDevice ? 0 : 1);
    EXPECT_EQ(out.stops, out.starts);
}

AudioFormat anything(int channels, int rate) { return {channels, rate == 0 ? 44'100 : rate}; }
AudioFormat fixedRateOnly(int channels, int rate) { return rate == 0 ? AudioFormat{} : AudioFormat{channels, rate}; }
AudioFormat monoOnly(int channels, int rate) { return channels == 1 ? AudioFormat{1, rate} : AudioFormat{}; }
AudioFormat monoAnswersStereo(int, int rate) { return rate == 0 ? AudioFormat{} : AudioFormat{1, rate}; }
AudioFormat nothing(int, int) { return {}; }

INSTANTIATE_TEST_SUITE_P(
    Outputs, Detection,
    ::testing::Values(
        DetectCase{"DeviceRate", anything, DeviceFound, GravisUltrasound, 20'000, {{2, 0}}},
        DetectCase{"StereoAtMixRate", fixedRateOnly, DeviceFound, SoundBlasterPro, 40'000, {{2, 0}, {2, 20'000}, {2, 40'000}}},
        DetectCase{"Mono", monoOnly, DeviceFound, SoundBlaster, 20'000, {{2, 0}, {2, 20'000}, {1, 20'000}}},
        DetectCase{"MonoCardAskedForStereo", monoAnswersStereo, DeviceFound, SoundBlaster, 20'000, {{2, 0}, {2, 20'000}}},
        DetectCase{"None", nothing, NoDeviceFound, NoDevice, 0, {{2, 0}, {2, 20'000}, {1, 20'000}}}),
    [](const ::testing::TestParamInfo<DetectCase>& info) { return std::string(info.param.name); });

TEST(Detection, WithoutAnyOutputTheShowRunsSilent)
{
    ClockedDisplay screen;
    MusicControl music;
    auto module = imageOf(testing::toneModule());
    EXPECT_EQ(detectMusicDevice(music), NoDeviceFound);
    EXPECT_EQ(music.player.Settings.DeviceType, NoDevice);
    startMusic(music, module);
    testing::passBoundaries(*screen.display, 30);
    testing::play(*screen.display, fadeMusicOut(*screen.display, module));
    stopMusic(music);
    EXPECT_EQ(screen.frames(), 30u + 128u);
    EXPECT_EQ(music.player.framesRendered(), 0u);
}

// ---- The player ----

// The music polled by hand on a fake card, as the window's timer polls it.
struct PolledMusic {
    FakeOutput out;
    MusicControl music;
    ModuleImage module;
    std::vector<std::int16_t> sink;
    // `byTimer`: the intro's timer is installed, as in the window; else the
    // test polls by hand.
    explicit PolledMusic(const std::vector<std::uint8_t>& file, bool byTimer = false) : module(imageOf(file))
    {
        music.output = &out;
        detectMusicDevice(music);
        music.ticksFromFrameClock = !byTimer;
        startMusic(music, module);
        sink.resize(out.ring ? out.ring->capacityFrames() * 2 : 0);
    }
    ~PolledMusic() { stopMusic(music); }
    // Lets the card take all it holds, polls once and returns what the poll made.
    std::vector<std::int16_t> pollAndTake()
    {
        out.ring->drain(sink.data(), out.ring->queuedFrames());
        music.player.playerPoll();
        const std::size_t got = out.ring->queuedFrames();
        out.ring->drain(sink.data(), got);
        return std::vector<std::int16_t>(sink.begin(), sink.begin() + std::ptrdiff_t(got * 2));
    }
};

double decibels(double ratio) { return 20.0 * std::log10(ratio); }

TEST(Player, LoudnessIsTheGlobalVolumeByteOverSixtyFourOnce)
{
    // The same module stored at 64 and at 32: half the loudness, 6 dB.
    double level[2] = {};
    for (const std::uint8_t stored : {std::uint8_t(64), std::uint8_t(32)}) {
        PolledMusic p(testing::toneModule(stored));
        ASSERT_NE(p.out.ring, nullptr);
        p.pollAndTake(); // past the note's start
        level[stored == 32] = rms(p.pollAndTake());
    }
    ASSERT_GT(level[0], 1000.0);
    EXPECT_NEAR(decibels(level[1] / level[0]), -6.02, 0.5);

    // Each poll applies the byte as it stands then, above 64 as 64.
    PolledMusic p(testing::toneModule(32));
    p.pollAndTake();
    const struct {
        std::uint8_t byte;
        double level; // against the module at full volume
    } cases[] = {{32, 0.5}, {64, 1.0}, {0, 0.0}, {200, 1.0}, {16, 0.25}};
    for (const auto& c : cases) {
        p.module.block[GlobalVolumeOffset] = c.byte;
        EXPECT_NEAR(rms(p.pollAndTake()) / level[0], c.level, 0.03) << int(c.byte);
    }
}

TEST(Player, EachPollKeepsTheCardFedUntilTheNextPoll)
{
    // The card takes one timer period of sound between two polls, in its
    // own pieces; the polls must always keep more than that queued.
    PolledMusic p(testing::toneModule());
    ASSERT_NE(p.out.ring, nullptr);
    const AudioFormat format = p.music.player.format();
    const double framesPerPoll = double(format.rate) * MusicTimerDivisor / TimerInputHz;
    double taken = 0;
    for (int poll = 0; poll < 300; ++poll) {
        p.music.player.playerPoll();
        EXPECT_GT(double(p.out.ring->queuedFrames()), framesPerPoll + p.out.periodFrames()) << "poll " << poll;
        const double until = taken + framesPerPoll;
        p.out.ring->drain(p.sink.data(), std::size_t(until) - std::size_t(taken));
        taken = until;
    }
    EXPECT_EQ(p.music.player.underruns(), 0u);
}

// Seconds into the sound at which each burst starts: the first sample loud
// after at least 5 ms of quiet.
std::vector<double> burstStarts(const std::vector<std::int16_t>& stereo, int rate)
{
    std::vector<double> starts;
    std::size_t quiet = std::size_t(rate) / 200;
    for (std::size_t i = 0; i < stereo.size() / 2; ++i) {
        if (std::abs(stereo[2 * i]) > 2000) {
            if (quiet >= std::size_t(rate) / 200)
                starts.push_back(double(i) / rate);
            quiet = 0;
        } else if (std::abs(stereo[2 * i]) < 100) {
            ++quiet;
        }
    }
    return starts;
}

struct PaceCase {
    const char* name;
    std::uint16_t card;
    bool modulesOwnTempo;
};

class Pace : public ::testing::TestWithParam<PaceCase> {};

TEST_P(Pace, TheUltrasoundTicksAtTheTimersPaceTheSoundBlastersAtTheModulesTempo)
{
    // One tick a row, a burst every eight rows, and the tempo changed every
    // sixteen by commands in the pattern.
    const std::uint8_t tempos[] = {96, 200, 50, 150};
    testing::ModuleSketch sketch{.speed = 1, .tempo = 125, .loopedSample = false, .rows = {}};
    sketch.rows.resize(64);
    for (std::size_t r = 0; r < 64; r += 8)
        sketch.rows[r].note = true;
    for (std::size_t q = 0; q < 4; ++q)
        sketch.rows[16 * q] = {true, 20, tempos[q]};

    // When each row starts, in seconds from the song's start.
    std::vector<double> rowStart{0.0};
    const double ultrasoundTick = 65536.0 / 0xD555 * MusicTimerDivisor / double(TimerInputHz);
    while (rowStart.back() < 27.0)
        for (int r = 0; r < 64; ++r)
            rowStart.push_back(rowStart.back() +
                               (GetParam().modulesOwnTempo ? 2.5 / tempos[r / 16] : ultrasoundTick));

    VirtualMusic v(GetParam().card);
    auto module = imageOf(testing::buildModule(sketch));
    ASSERT_EQ(detectMusicDevice(v.music), DeviceFound);
    ASSERT_EQ(v.music.deviceType, GetParam().card);
    startMusic(v.music, module);
    testing::passBoundaries(v.display(), int(26.0 * FrameRateHz));
    stopMusic(v.music);
    std::vector<std::int16_t> sound;
    for (const auto& f : v.recorder.perFrame)
        sound.insert(sound.end(), f.begin(), f.end());

    // The bursts of rows 0, 8, 16, ... against the rows' times, counted from
    // the first burst; the last one heard comes after 25 s.
    const auto starts = burstStarts(sound, v.recorder.format.rate);
    ASSERT_GT(starts.size(), 20u);
    ASSERT_GT(starts.back() - starts.front(), 25.0);
    double worst = 0;
    for (std::size_t k = 0; k < starts.size(); ++k)
        worst = std::max(worst, std::abs((starts[k] - starts.front()) - rowStart.at(8 * k)));
    EXPECT_LT(worst, 0.015) << "seconds off the card's pace";
}

INSTANTIATE_TEST_SUITE_P(Cards, Pace,
                         ::testing::Values(PaceCase{"Ultrasound", GravisUltrasound, false},
                                           PaceCase{"SoundBlasterPro", SoundBlasterPro, true},
                                           PaceCase{"SoundBlaster", SoundBlaster, true}),
                         [](const ::testing::TestParamInfo<PaceCase>& info) { return std::string(info.param.name); });

TEST(Player, TheUltrasoundJoinsSamplesWithStraightLines)
{
    // The tone is a square wave, played about five times slower than the
    // output rate. Straight lines between its samples keep every output
    // sample between the two levels of the square; a filter that rings
    // would overshoot them at each step.
    std::vector<std::int16_t> left;
    {
        PolledMusic p(testing::toneModule());
        ASSERT_EQ(p.music.deviceType, GravisUltrasound);
        ASSERT_NE(p.out.ring, nullptr);
        p.pollAndTake(); // past the note's start
        p.pollAndTake();
        for (int poll = 0; poll < 10; ++poll) {
            const auto sound = p.pollAndTake();
            for (std::size_t i = 0; i < sound.size(); i += 2)
                left.push_back(sound[i]);
        }
    }
    ASSERT_FALSE(left.empty());
    // The levels of the square: the values most of the output holds.
    const auto [low, high] = std::minmax_element(left.begin(), left.end());
    std::size_t atLow = 0, atHigh = 0, between = 0;
    for (const std::int16_t v : left) {
        atLow += std::abs(v - *low) <= 1;
        atHigh += std::abs(v - *high) <= 1;
        between += v > *low + 1 && v < *high - 1;
    }
    EXPECT_GT(*high - *low, 4000);
    EXPECT_GT(atLow + atHigh, left.size() * 3 / 4) << "the extremes are the square's levels, not overshoots";
    EXPECT_GT(between, 0u) << "each step is a ramp";
    EXPECT_GT(atLow, left.size() / 4);
    EXPECT_GT(atHigh, left.size() / 4);
}

TEST(MusicTimer, TicksFallDueAPeriodApartRunAtTheNextWakeAndStopWithTheMusic)
{
    using namespace std::chrono_literals;
    using Clock = MusicTimer::Clock;
    PolledMusic p(testing::toneModule(), true);
    FakeOutput& out = p.out;
    MusicControl& music = p.music;
    ASSERT_TRUE(music.timer.installed());
    const auto start = Clock::now();
    music.timer.install(music.player, start); // the same timer, on times the test chooses
    const auto period = std::chrono::duration_cast<Clock::duration>(TimerPeriod(1));
    const auto frame = std::chrono::nanoseconds(FrameNanosNumerator / FrameNanosDenominator);

    EXPECT_FALSE(music.timer.runDueTick(start + period - 1ns));
    EXPECT_TRUE(music.timer.runDueTick(start + period));
    EXPECT_FALSE(music.timer.runDueTick(start + period)); // once for each due time

    // Woken at every frame boundary for ten seconds: the ticks keep their
    // rate, one a wake at most, each run within a frame of falling due.
    auto now = start;
    for (int boundary = 1; now + frame <= start + 10s; ++boundary) {
        now = start + boundary * frame;
        const std::uint64_t before = music.timer.ticks();
        if (!music.timer.runDueTick(now))
            continue;
        const auto due = start + std::int64_t(before + 1) * period;
        EXPECT_GE(now, due);
        EXPECT_LT(now - due, frame) << "tick " << before + 1;
    }
    // Every tick due by the last wake has run: 605 by 9.988 s.
    const std::uint64_t ticks = music.timer.ticks();
    EXPECT_EQ(ticks, 605u);
    EXPECT_EQ(ticks, std::uint64_t((now - start) / period));

    // A wake 200 ms late runs one tick, not the twelve missed, and the count
    // restarts there.
    const auto late = now + 200ms;
    EXPECT_TRUE(music.timer.runDueTick(late));
    EXPECT_FALSE(music.timer.runDueTick(late + period - 1ns));
    EXPECT_TRUE(music.timer.runDueTick(late + period));
    EXPECT_EQ(music.timer.ticks(), ticks + 2);

    // Stopped, the timer runs no tick and a poll renders nothing.
    SampleRing& ring = *out.ring;
    stopMusic(music);
    EXPECT_FALSE(music.timer.installed());
    EXPECT_FALSE(music.timer.runDueTick(late + 10 * period));
    std::vector<std::int16_t> sink(ring.capacityFrames() * 2);
    ring.drain(sink.data(), ring.queuedFrames());
    music.player.playerPoll();
    EXPECT_EQ(ring.queuedFrames(), 0u);
}

TEST(Player, ReportsTheSignatureVerdict)
{
    FakeOutput out;
    MusicControl music;
    music.output = &out;
    ASSERT_EQ(detectMusicDevice(music), DeviceFound);
    auto good = imageOf(testing::toneModule());
    EXPECT_EQ(music.player.playerSetModule(good), 0);
    auto unsigned_ = imageOf(testing::toneModule());
    unsigned_.block[s3m::SignatureOffset] = 'X';
    EXPECT_EQ(music.player.playerSetModule(unsigned_), 0xFFFF);
}

// ---- Invalid modules ----

struct BadModule {
    const char* name;
    std::vector<std::uint8_t> file;
};

std::vector<std::uint8_t> withoutSignature()
{
    auto m = testing::toneModule();
    std::memcpy(m.data() + s3m::SignatureOffset, "XXXX", s3m::SignatureBytes);
    return m;
}

std::vector<std::uint8_t> truncated()
{
    auto m = testing::toneModule();
    m.resize(0x68);
    return m;
}

std::vector<std::uint8_t> cutInItsPattern()
{
    auto m = testing::toneModule();
    m.resize(0xC0 + 4);
    return m;
}

std::vector<std::uint8_t> randomBytes()
{
    std::mt19937 gen(1234);
    std::vector<std::uint8_t> m(4000);
    for (auto& b : m)
        b = std::uint8_t(gen());
    return m;
}

std::vector<std::uint8_t> signatureOnGarbage()
{
    auto m = randomBytes();
    std::memcpy(m.data() + s3m::SignatureOffset, "SCRM", s3m::SignatureBytes);
    return m;
}

class InvalidModule : public ::testing::TestWithParam<BadModule> {};

TEST_P(InvalidModule, PlaysWhatItCanAndTheRunCompletes)
{
    VirtualMusic v;
    auto module = imageOf(GetParam().file);
    const bool hasVolume = module.block.size() > GlobalVolumeOffset;
    const std::uint8_t stored = hasVolume ? module.block[GlobalVolumeOffset] : 0;
    ASSERT_EQ(detectMusicDevice(v.music), DeviceFound);
    startMusic(v.music, module);
    testing::passBoundaries(v.display(), 30);
    testing::play(v.display(), fadeMusicOut(v.display(), module));
    stopMusic(v.music);
    EXPECT_EQ(v.screen.frames(), 30u + 2u * stored);
    EXPECT_EQ(v.recorder.perFrame.size(), v.screen.frames());
    EXPECT_EQ(v.renderer.underruns(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, InvalidModule,
                         ::testing::Values(BadModule{"NoSignature", withoutSignature()},
                                           BadModule{"Truncated", truncated()},
                                           BadModule{"CutInItsPattern", cutInItsPattern()},
                                           BadModule{"RandomBytes", randomBytes()},
                                           BadModule{"SignatureOnGarbage", signatureOnGarbage()},
                                           BadModule{"Empty", {}}),
                         [](const ::testing::TestParamInfo<BadModule>& info) { return std::string(info.param.name); });

// ---- The copy each card plays ----

struct PreparationCase {
    const char* name;
    testing::CraftedModule module;
    // Every pattern of the crafted modules runs past 64 rows' worth of bytes
    // without ending its rows: every card's copy names none of them.
    bool runawayPatterns = false;
};

PreparationCase preparationCase(testing::CraftedKind kind, std::size_t size)
{
    return {testing::craftedName(kind), testing::craftedModule(kind, size), kind != testing::CraftedKind::Ordinary};
}

std::size_t patternPointers(const std::vector<std::uint8_t>& b)
{
    return s3m::patternPointersOffset(b[s3m::OrderCountOffset] | b[s3m::OrderCountOffset + 1] << 8,
                                      b[s3m::InstrumentCountOffset] | b[s3m::InstrumentCountOffset + 1] << 8);
}

// The ordinary module with a length word far too short in its first pattern:
// libopenmpt reads the pattern to its 64th row end all the same.
PreparationCase shortLengthWord()
{
    PreparationCase c = preparationCase(testing::CraftedKind::Ordinary, 1 << 20);
    c.name = "ShortLengthWord";
    auto& b = c.module.bytes;
    const std::size_t pointers = patternPointers(b);
    const std::size_t first = std::size_t(b[pointers] | b[pointers + 1] << 8) * s3m::ParagraphBytes;
    b[first] = 10;
    b[first + 1] = 0;
    return c;
}

class Preparation : public ::testing::TestWithParam<PreparationCase> {};

TEST_P(Preparation, CardTwosCopyLosesEveryTempoCommandAndNothingElse)
{
    const testing::CraftedModule& m = GetParam().module;
    const ModuleImage image = imageOf(m.bytes);
    // Every card plays at full global volume, the image's byte being applied by the polls.
    auto expected = m.bytes;
    expected[s3m::GlobalVolumeOffset] = 64;
    if (GetParam().runawayPatterns) {
        const std::size_t pointers = patternPointers(expected);
        const std::size_t count = expected[s3m::PatternCountOffset] | expected[s3m::PatternCountOffset + 1] << 8;
        std::fill_n(expected.begin() + std::ptrdiff_t(pointers), 2 * count, 0);
    }
    EXPECT_TRUE(playerModuleCopy(image, SoundBlasterPro) == expected) << "card 5 keeps the tempo";
    EXPECT_TRUE(playerModuleCopy(image, SoundBlaster) == expected) << "card 1 keeps the tempo";

    expected[s3m::InitialTempoOffset] = 125;
    for (const std::size_t at : m.tempoCommands)
        expected[at] = expected[at + 1] = 0;
    const auto copy = playerModuleCopy(image, GravisUltrasound);
    ASSERT_EQ(copy.size(), expected.size());
    std::size_t differences = 0;
    for (std::size_t i = 0; i < copy.size(); ++i)
        if (copy[i] != expected[i] && ++differences <= 5)
            ADD_FAILURE() << "byte " << i << ": " << int(copy[i]) << ", expected " << int(expected[i]);
    EXPECT_EQ(differences, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Modules, Preparation,
    ::testing::Values(preparationCase(testing::CraftedKind::Ordinary, 1 << 20), shortLengthWord(),
                      preparationCase(testing::CraftedKind::ManyPointersToOnePattern, 331'000),
                      preparationCase(testing::CraftedKind::LengthPastTheEnd, 331'000),
                      preparationCase(testing::CraftedKind::PatternsThatNeverEndARow, 331'000)),
    [](const ::testing::TestParamInfo<PreparationCase>& info) { return std::string(info.param.name); });

TEST(Preparation, CraftedModulesStartAtOnceOnEveryCard)
{
    // A hang guard, not a measure of speed (that is bench/): card 2's walk
    // used to follow every pointer to the end of the file, 34 s for the first
    // of these at 331 KB; and at 16 MiB libopenmpt itself read the runaway
    // patterns for about four minutes on any card. The program runs the
    // whole start with each.
    for (const auto kind : {testing::CraftedKind::ManyPointersToOnePattern, testing::CraftedKind::LengthPastTheEnd,
                            testing::CraftedKind::PatternsThatNeverEndARow, testing::CraftedKind::Ordinary}) {
        const auto dir = testing::makeTempDir(std::string("crafted-") + testing::craftedName(kind));
        testing::writeFile(dir / "TOBRIS.S3M", testing::craftedModule(kind, 16 << 20).bytes);
        for (const char* card : {"2", "5"}) {
            const auto run = testing::runProgram("retrace-capture", {"--card", card, "--audio", "a.wav", "--to", "70"},
                                                 dir, {.seconds = 60});
            EXPECT_EQ(run.exitCode, 0) << testing::craftedName(kind) << " on card " << card << ": " << run.err;
        }
    }
}

// ---- Sound on the virtual clock ----

std::vector<std::int16_t> renderSeconds(const std::vector<std::uint8_t>& file, int frames,
                                        std::uint16_t card = GravisUltrasound)
{
    VirtualMusic v(card);
    auto module = imageOf(file);
    detectMusicDevice(v.music);
    startMusic(v.music, module);
    testing::passBoundaries(v.display(), frames);
    stopMusic(v.music);
    std::vector<std::int16_t> all;
    for (const auto& f : v.recorder.perFrame)
        all.insert(all.end(), f.begin(), f.end());
    return all;
}

TEST(FrameAudio, EachFrameGetsItsExactShareOfSamplesAndRunsRepeatExactly)
{
    // 701 boundaries of 800 * 449 dots at 25.175 MHz, at 48 kHz, stereo.
    const auto first = renderSeconds(testing::toneModule(), 701);
    const std::uint64_t expected = 701ull * 359'200 * 48'000 / 25'175'000;
    EXPECT_EQ(first.size(), expected * 2);
    EXPECT_EQ(renderSeconds(testing::toneModule(), 701), first);
}

TEST(FrameAudio, UsesTheGeneratedTuneWhenPresent)
{
    const auto tune = testing::binDir() / "TOBRIS.S3M";
    if (!std::filesystem::exists(tune))
        GTEST_SKIP() << "no TOBRIS.S3M beside the programs";
    const std::vector<std::uint8_t> file = testing::readBytes(tune);
    const auto sound = renderSeconds(file, 140);
    EXPECT_GT(rms(sound), 100.0);

    // Stored at half volume, the tune plays 6 dB lower on every card.
    auto half = file;
    half[GlobalVolumeOffset] = 32;
    for (const std::uint16_t card : {GravisUltrasound, SoundBlasterPro, SoundBlaster})
        EXPECT_NEAR(decibels(rms(renderSeconds(half, 140, card)) / rms(renderSeconds(file, 140, card))), -6.02, 0.5)
            << "card " << card;
}

using testing::readBytes;

TEST(Capture, AudioOptionWritesTheWholeRunAlikeEveryTime)
{
    const auto dir = testing::makeTempDir("capture-audio");
    testing::writeFile(dir / "TOBRIS.S3M", testing::toneModule());
    ASSERT_EQ(testing::runProgram("retrace-capture", {"--audio", "first.wav"}, dir).exitCode, 0);
    ASSERT_EQ(testing::runProgram("retrace-capture", {"--audio", "second.wav"}, dir).exitCode, 0);
    const auto first = readBytes(dir / "first.wav");
    EXPECT_EQ(readBytes(dir / "second.wav"), first);
    ASSERT_GT(first.size(), 44u + 48'000u * 4 * 3);
    EXPECT_EQ(first[22], 2);                       // stereo
    EXPECT_EQ(first[24] | first[25] << 8, 48'000); // 48 kHz
    // The run ends with the fade: the last frames are far quieter than the show.
    auto levelAt = [&](std::size_t fromEnd) {
        std::vector<std::int16_t> s;
        const std::size_t start = first.size() - fromEnd;
        for (std::size_t i = start; i < start + 4800 * 4; i += 2)
            s.push_back(std::int16_t(first[i] | first[i + 1] << 8));
        return rms(s);
    };
    EXPECT_LT(levelAt(4800 * 4), 0.2 * levelAt(48'000 * 4 * 3));
}

TEST(WavFile, HeaderDescribesTheSamplesWritten)
{
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    WavWriter wav(f, {2, 48'000});
    const std::int16_t samples[] = {1, -1, 0x1234, -32768, 7, 8};
    wav.onFrameAudio(1, samples, 2, {2, 48'000});
    wav.onFrameAudio(2, samples + 4, 1, {2, 48'000});
    ASSERT_TRUE(wav.finish());
    std::vector<std::uint8_t> bytes(100);
    std::rewind(f);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    ASSERT_EQ(bytes.size(), 44u + 12u);
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | std::uint32_t(bytes[at + 3]) << 24);
    };
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(u32(4), 36u + 12u);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32(24), 48'000u);
    EXPECT_EQ(u32(28), 48'000u * 4);
    EXPECT_EQ(bytes[22], 2);
    EXPECT_EQ(bytes[34], 16);
    EXPECT_EQ(u32(40), 12u);
    EXPECT_EQ(bytes[44 + 4], 0x34); // little-endian samples
    EXPECT_EQ(bytes[44 + 5], 0x12);
    EXPECT_EQ(bytes[44 + 6], 0x00);
    EXPECT_EQ(bytes[44 + 7], 0x80);
}

} // namespace
} // namespace retrace
