// SPDX-License-Identifier: GPL-2.0-or-later
// The intro's own tune, TOBRIS.S3M as the build writes it: it loads cleanly in
// two independent players, they agree on it, it loops without a seam, it is
// mixed without clipping, and the tool writes it the same way every time.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "music/s3m_layout.h"
#include "test_support.h"

namespace retrace {
namespace {

using testing::makeTempDir;
using testing::runProgram;

// Sample rate for both players; window positions and the seam test count frames at this rate.
constexpr int Rate = 48000;

using testing::binDir;
using testing::readBytes;

// Read once and kept for every test; a missing file gives an empty vector, which TheBuildWroteIt
// reports.
const std::vector<std::uint8_t>& tune()
{
    static const std::vector<std::uint8_t> bytes = readBytes(binDir() / "TOBRIS.S3M");
    return bytes;
}

// Amplitude ratio in decibels: 0.5 gives about -6.02 dB, 1 gives 0.
double dB(double ratio) { return 20 * std::log10(ratio); }

// Level of a stretch of interleaved stereo, as the RMS of all its samples.
struct Level {
    double sumSquares = 0;
    std::size_t samples = 0;
    void add(double v)
    {
        sumSquares += v * v;
        ++samples;
    }
    // 10 * log10 of the mean square is 20 * log10 of the RMS: a steady ±0.5 gives about -6.02 dB;
    // with no samples the mean is 0/0 and the result is NaN.
    double rmsDb() const { return 10 * std::log10(sumSquares / double(samples)); }
};

// One pass rendered by libopenmpt at 48 kHz in floating point (unclipped),
// with its level per window of `window` seconds.
struct Render {
    double peak = 0;
    Level whole;
    std::vector<Level> windows;

    // One sample value `v` of stereo frame `frame`.
    void add(double v, std::size_t frame, double window)
    {
        // Peak is the largest absolute value seen in either channel.
        peak = std::max(peak, std::abs(v));
        whole.add(v);
        // Frame to window: with a 2-second window, frames 0 to 95,999 fall in window 0 and frame
        // 96,000 starts window 1.
        const std::size_t w = std::size_t(double(frame) / (window * Rate));
        // Windows are added as frames reach them, so the count follows the rendered length.
        if (windows.size() <= w)
            windows.resize(w + 1);
        windows[w].add(v);
    }
};

Render renderOpenmpt(double window)
{
    // With libopenmpt's default repeat count the module plays one pass, after which read returns 0
    // and the loop ends.
    openmpt::module player(tune());
    Render r;
    std::vector<float> buffer(2 * 4096);
    std::size_t frame = 0;
    while (const std::size_t got = player.read_interleaved_stereo(Rate, 4096, buffer.data())) {
        // got counts frames; the buffer holds 2 * got interleaved values, and i / 2 is each
        // value's frame within the read.
        for (std::size_t i = 0; i < 2 * got; ++i)
            r.add(buffer[i], frame + i / 2, window);
        frame += got;
    }
    return r;
}

// The same with libxmp, up to the point where it would loop.
Render renderXmp(double window)
{
    xmp_context context = xmp_create_context();
    std::vector<std::uint8_t> copy = tune();
    EXPECT_EQ(xmp_load_module_from_memory(context, copy.data(), long(copy.size())), 0);
    // Format flags 0 ask for signed 16-bit stereo, which is how the buffer is read below.
    xmp_start_player(context, Rate, 0);
    Render r;
    std::size_t frame = 0;
    xmp_frame_info info{};
    while (xmp_play_frame(context) == 0) {
        xmp_get_frame_info(context, &info);
        // loop_count turns positive once playback wraps to the start; that frame and later ones
        // are left out.
        if (info.loop_count > 0)
            break;
        const auto* pcm = static_cast<const std::int16_t*>(info.buffer);
        // buffer_size is in bytes: two per 16-bit value, and two values per stereo frame.
        const std::size_t values = std::size_t(info.buffer_size) / 2;
        for (std::size_t i = 0; i < values; ++i)
            r.add(pcm[i] / 32768.0, frame + i / 2, window);
        frame += values / 2;
    }
    xmp_end_player(context);
    xmp_release_module(context);
    xmp_free_context(context);
    return r;
}

double xmpPassSeconds()
{
    xmp_context context = xmp_create_context();
    std::vector<std::uint8_t> copy = tune();
    EXPECT_EQ(xmp_load_module_from_memory(context, copy.data(), long(copy.size())), 0);
    xmp_start_player(context, Rate, 0);
    xmp_frame_info info{};
    // Frame info right after start carries total_time, the pass length in milliseconds, without
    // playing anything.
    xmp_get_frame_info(context, &info);
    xmp_end_player(context);
    xmp_release_module(context);
    xmp_free_context(context);
    return info.total_time / 1000.0;
}

TEST(Tune, TheBuildWroteIt)
{
    ASSERT_GT(tune().size(), s3m::HeaderBytes) << "no TOBRIS.S3M in " << binDir();
}

TEST(Tune, HeaderHoldsWhatTheIntroReliesOn)
{
    const auto& m = tune();
    ASSERT_GT(m.size(), s3m::HeaderBytes);
    EXPECT_EQ(std::string(m.begin() + s3m::SignatureOffset, m.begin() + s3m::SignatureOffset + s3m::SignatureBytes), "SCRM");
    EXPECT_EQ(m[s3m::GlobalVolumeOffset], 64) << "global volume";
    EXPECT_NE(m[s3m::MasterVolumeOffset] & s3m::StereoBit, 0) << "stereo bit of the master volume";
    EXPECT_LT(m.size(), 1u << 20) << "the module block's paragraph count is 16-bit";
}

TEST(Tune, LibopenmptLoadsItWithoutWarnings)
{
    std::ostringstream log;
    openmpt::module player(tune(), log);
    EXPECT_EQ(log.str(), "");
    EXPECT_EQ(player.get_metadata("warnings"), "");
    EXPECT_EQ(player.get_metadata("type"), "s3m");
    EXPECT_GE(player.get_num_channels(), 8);
    EXPECT_GT(player.get_num_orders(), 0);
}

TEST(Tune, LibxmpLoadsItAsTheSameModule)
{
    openmpt::module reference(tune());
    xmp_context context = xmp_create_context();
    std::vector<std::uint8_t> copy = tune();
    ASSERT_EQ(xmp_load_module_from_memory(context, copy.data(), long(copy.size())), 0);
    xmp_module_info info{};
    xmp_get_module_info(context, &info);
    EXPECT_NE(std::string(info.mod->type).find("S3M"), std::string::npos) << info.mod->type;
    // Channel, order, pattern and sample counts must match libopenmpt's.
    EXPECT_EQ(info.mod->chn, reference.get_num_channels());
    EXPECT_EQ(info.mod->len, reference.get_num_orders());
    EXPECT_EQ(info.mod->pat, reference.get_num_patterns());
    EXPECT_EQ(info.mod->smp, reference.get_num_samples());
    xmp_release_module(context);
    xmp_free_context(context);
}

TEST(Tune, BothPlayersAgreeOnOnePassOfAboutTwoMinutes)
{
    openmpt::module player(tune());
    const double openmptSeconds = player.get_duration_seconds();
    const double xmpSeconds = xmpPassSeconds();
    EXPECT_NEAR(openmptSeconds, 120, 15);
    // Within 15 s of two minutes, and libxmp within 1% of libopenmpt: 1.2 s for a 120 s pass.
    EXPECT_NEAR(xmpSeconds, openmptSeconds, openmptSeconds * 0.01);
}

TEST(Tune, BothPlayersPlayTheSameSections)
{
    // The level of every pattern-long stretch, relative to the whole pass, is
    // the same in both players: the same notes sound in the same places.
    openmpt::module player(tune());
    // One window per order of average length: a 120 s pass of 30 orders gives 4 s windows.
    // Comparing each window to its own player's whole pass cancels any overall gain difference.
    const double window = player.get_duration_seconds() / player.get_num_orders();
    const Render a = renderOpenmpt(window);
    const Render b = renderXmp(window);
    const std::size_t count = std::size_t(player.get_num_orders());
    ASSERT_GE(a.windows.size(), count);
    ASSERT_GE(b.windows.size(), count);
    for (std::size_t w = 0; w < count; ++w)
        EXPECT_NEAR(a.windows[w].rmsDb() - a.whole.rmsDb(), b.windows[w].rmsDb() - b.whole.rmsDb(), 1.0) << "order " << w;
}

TEST(Tune, LoopsBackToTheStartWithoutASeam)
{
    openmpt::module player(tune());
    const double pass = player.get_duration_seconds();
    // -1 repeats for ever, so the render runs on past the end of the pass.
    player.set_repeat_count(-1);
    std::vector<float> buffer(2 * 4096);
    // One pass plus half a second; the last read is cut so exactly that many frames are rendered.
    const std::size_t frames = std::size_t((pass + 0.5) * Rate);
    std::size_t done = 0;
    Level seam; // the last second of the pass and the first half second of the next
    while (done < frames) {
        const std::size_t got = player.read_interleaved_stereo(Rate, std::min<std::size_t>(4096, frames - done), buffer.data());
        ASSERT_GT(got, 0u) << "the music stopped after " << double(done) / Rate << " s";
        for (std::size_t i = 0; i < got; ++i)
            if (double(done + i) / Rate > pass - 1.0)
                seam.add(buffer[2 * i]), seam.add(buffer[2 * i + 1]);
        done += got;
    }
    // Half a second into the next pass, playback is back in order 0 within its first 8 rows.
    EXPECT_EQ(player.get_current_order(), 0);
    EXPECT_LT(player.get_current_row(), 8);
    EXPECT_GT(seam.rmsDb(), -40.0) << "silence where the tune loops";
}

TEST(Tune, MixedToFinishedLevelWithoutClipping)
{
    openmpt::module player(tune());
    // A window as long as the pass puts the whole render in one window.
    const Render r = renderOpenmpt(player.get_duration_seconds());
    // Peak below -1 dBFS in the unclipped render; the RMS over the pass must stay above -24 dB.
    EXPECT_LT(dB(r.peak), -1.0);
    EXPECT_GT(r.whole.rmsDb(), -24.0);
}

TEST(Tune, ToolWritesTheSameBytesEveryRun)
{
    const auto first = makeTempDir("tune-first");
    const auto second = makeTempDir("tune-second");
    // tunegen writes TOBRIS.S3M into the folder it is given; two runs into separate folders must
    // match each other and the build's copy.
    ASSERT_EQ(runProgram("tools/tunegen/tunegen", {first.string()}, first).exitCode, 0);
    ASSERT_EQ(runProgram("tools/tunegen/tunegen", {second.string()}, second).exitCode, 0);
    const auto a = readBytes(first / "TOBRIS.S3M");
    const auto b = readBytes(second / "TOBRIS.S3M");
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a == tune()) << "the build's TOBRIS.S3M is out of date";
    // The folders are only removed when every ASSERT above passed, since a failed ASSERT returns
    // first.
    std::filesystem::remove_all(first);
    std::filesystem::remove_all(second);
}

} // namespace
} // namespace retrace
