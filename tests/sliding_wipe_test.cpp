// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "display/presenter.h"
#include "show/scenes.h"
#include "test_support.h"

namespace retrace {
namespace {

// Keeps the display start and the presented indices of every boundary.
class ShownRecorder final : public FrameSink {
public:
    void onFrameBoundary(std::uint64_t, const DisplayState& shown) override
    {
        starts.push_back(shown.DisplayStart);
        screens.emplace_back();
        presentIndexed(shown, screens.back());
    }
    std::vector<std::uint16_t> starts;
    std::vector<std::vector<std::uint8_t>> screens;
};

std::uint8_t pictureByte(int i) { return std::uint8_t(1 + (i * 7 + (i >> 9)) % 250); }

struct WipeRun {
    VirtualClock clock;
    ShownRecorder recorder;
    std::unique_ptr<Intro> in = std::make_unique<Intro>();
    WipeRun()
    {
        clock.addSink(&recorder);
        in->display.clock = &clock;
        setDisplayMode(in->display.state, DisplayMode::Mode13h);
        for (int i = 0; i < VideoMemorySize; ++i)
            in->display.state.VideoMemory[std::size_t(i)] = pictureByte(i);
        in->display.state.DacPalette.fill(33);
        testing::play(in->display, slidingWipe(*in));
    }
};

TEST(SlidingWipe, StartsStepTwoThenOneUnitAFrameAndStayAt80)
{
    WipeRun run;
    ASSERT_EQ(run.clock.boundaries(), 79u);
    // Each boundary shows the start set after the wait before it.
    std::vector<std::uint16_t> expected{0};
    for (int s = 2; s <= 79; ++s)
        expected.push_back(std::uint16_t(s));
    EXPECT_EQ(run.recorder.starts, expected);
    EXPECT_EQ(run.in->display.state.DisplayStart, 80);
    EXPECT_EQ(run.in->display.state.mode, DisplayMode::Mode13h);
    EXPECT_TRUE(std::all_of(run.in->display.state.DacPalette.begin(), run.in->display.state.DacPalette.end(),
                            [](std::uint8_t v) { return v == 33; }));
}

TEST(SlidingWipe, ClearsMemoryRows0To201AndNothingAfter)
{
    WipeRun run;
    const auto& m = run.in->display.state.VideoMemory;
    for (int i = 0; i < 64'640; ++i)
        ASSERT_EQ(m[std::size_t(i)], 0) << "byte " << i;
    for (int i = 64'640; i < VideoMemorySize; ++i)
        ASSERT_EQ(m[std::size_t(i)], pictureByte(i)) << "byte " << i;
}

TEST(SlidingWipe, RightEdgeShowsTheUnclearedColumnOfTheRowBelow)
{
    WipeRun run;
    // Boundary 2 shows start 2: row 0 from x = 8, then row 1's cleared
    // column 0..3, then its column 4..7 as it was.
    const std::vector<std::uint8_t>& screen = run.recorder.screens[1];
    for (int x = 0; x < 312; ++x)
        ASSERT_EQ(screen[std::size_t(x)], pictureByte(x + 8)) << x;
    for (int x = 312; x < 316; ++x)
        EXPECT_EQ(screen[std::size_t(x)], 0) << x;
    for (int x = 316; x < 320; ++x)
        EXPECT_EQ(screen[std::size_t(x)], pictureByte(ScreenWidth + x - 312)) << x;
    // Boundary k + 1 (start k + 1): the last four pixels of the bottom screen
    // row come from memory row 200, columns 4k..4k+3, not yet cleared.
    for (int k = 1; k <= 78; ++k) {
        const std::vector<std::uint8_t>& s = run.recorder.screens[std::size_t(k)];
        for (int x = 316; x < 320; ++x)
            ASSERT_EQ(s[std::size_t(199 * ScreenWidth + x)], pictureByte(200 * ScreenWidth + 4 * k + x - 316))
                << "k " << k << " x " << x;
        ASSERT_EQ(s[std::size_t(199 * ScreenWidth + 315)], 0) << "k " << k;
    }
}

} // namespace
} // namespace retrace
