// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "show/plasma_panels.h"
#include "show/scenes.h"
#include "test_support.h"

namespace retrace {
namespace {

// The show as the bands scene leaves it: bands in the lower half of the
// palette, a screen full of colour outside the panel rectangle.
std::unique_ptr<Intro> afterBands(testing::ClockedDisplay& cd)
{
    auto in = std::make_unique<Intro>();
    in->display.clock = &cd.clock;
    setDisplayMode(in->display.state, DisplayMode::Mode13h);
    in->show.plasma.panel.skipColour = 1;
    for (int i = 0; i < DacSize; ++i) {
        in->display.palette.PaletteBuffer[std::size_t(i)] = std::uint8_t(i * 5 % 64); // 63 occurs in both halves
        in->display.state.DacPalette[std::size_t(i)] = std::uint8_t(i % 64);
    }
    in->display.state.VideoMemory.fill(2);
    return in;
}

// Checks every boundary: the DAC below 128 never moves, and the pixels outside
// the drawn area of the panel rectangle stay black.
class PanelWatch final : public FrameSink {
public:
    PanelWatch(std::array<std::uint8_t, DacSize> lower, int k) : lower_(lower), k_(k) {}
    void onFrameBoundary(std::uint64_t, const DisplayState& shown) override
    {
        if (!std::equal(lower_.begin(), lower_.begin() + 384, shown.DacPalette.begin()))
            ++lowerDacChanged;
        for (int y = PanelRectTop; y < PanelRectTop + PanelRectRows; ++y) {
            for (int x = PanelRectLeft; x < PanelRectLeft + PanelRectWidth; ++x) {
                const std::uint8_t p = shown.VideoMemory[std::size_t(y * ScreenWidth + x)];
                if (!covered(k_, x, y) && p != 0)
                    ++strayPixels;
                if (covered(k_, x, y) && p != 0 && p < 128)
                    ++strayPixels;
                if (covered(k_, x, y) && p >= 128)
                    ++drawnPixels;
            }
        }
    }
    // What scene k's sub-panels together cover.
    static bool covered(int k, int x, int y)
    {
        switch (k) {
        case 1:
        case 2: return x >= 80 && x <= 239 && y >= 52 && y <= 147;
        case 3: return x >= 80 && x <= 238 && y >= 52 && y <= 147;
        case 4: return x >= 60 && x <= 259 && y >= 52 && y <= 146 && y % 2 == 0;
        default: return x >= 85 && x <= 234 && y >= 52 && y <= 147;
        }
    }
    int lowerDacChanged = 0;
    long strayPixels = 0;
    long drawnPixels = 0;

private:
    std::array<std::uint8_t, DacSize> lower_;
    int k_;
};

struct PanelCase {
    int k;
    std::uint64_t frames; // 64 in, the hold, 64 out
};

class PanelScene : public ::testing::TestWithParam<PanelCase> {};

INSTANTIATE_TEST_SUITE_P(Scenes, PanelScene,
                         ::testing::Values(PanelCase{1, 64 + 110 + 64}, PanelCase{2, 64 + 110 + 64},
                                           PanelCase{3, 64 + 180 + 64}, PanelCase{4, 64 + 220 + 64},
                                           PanelCase{5, 64 + 300 + 64}));

TEST_P(PanelScene, LastsFadesPlusHoldAndDrawsOnlyItsLayout)
{
    const PanelCase& c = GetParam();
    testing::ClockedDisplay cd;
    auto in = afterBands(cd);
    PanelWatch watch(in->display.state.DacPalette, c.k);
    cd.clock.addSink(&watch);
    testing::play(in->display, panelScene(*in, c.k));

    EXPECT_EQ(cd.frames(), c.frames);
    EXPECT_EQ(watch.lowerDacChanged, 0);
    // Odd rows of scene 4, column 239 of scene 3 and the rest of the rectangle
    // stay black; the drawn pixels are plasma colours in every frame.
    EXPECT_EQ(watch.strayPixels, 0);
    // The first boundary shows the cleared rectangle; every later one the whole layout.
    long coverage = 0;
    for (int y = 0; y < ScreenHeight; ++y)
        for (int x = 0; x < ScreenWidth; ++x)
            coverage += PanelWatch::covered(c.k, x, y) ? 1 : 0;
    EXPECT_TRUE(watch.drawnPixels == 0 || watch.drawnPixels == coverage * long(c.frames - 1)) << watch.drawnPixels;

    const DisplayState& s = in->display.state;
    for (int i = 128 * 3; i < DacSize; ++i)
        ASSERT_EQ(s.DacPalette[std::size_t(i)], 0) << i;
    for (int i = 0; i < 384; ++i)
        ASSERT_EQ(in->display.palette.ShadowPalette[std::size_t(i)], 0) << i;
    // Around the rectangle the screen is as the scene found it.
    for (int y = 0; y < ScreenHeight; ++y)
        for (int x = 0; x < ScreenWidth; ++x)
            if (y < 52 || y > 153 || x < 50 || x > 269) {
                ASSERT_EQ(s.VideoMemory[std::size_t(y * ScreenWidth + x)], 2) << x << ", " << y;
            }
    EXPECT_EQ(in->show.plasma.panel.skipColour, 1);
}

TEST(PanelFrames, FadesTheUpperHalfInOneStepAFrameFromBlack)
{
    testing::ClockedDisplay cd;
    auto in = afterBands(cd);
    const auto target = in->display.palette.PaletteBuffer;
    testing::play(in->display, panelScene(*in, 1));
    const auto& dacs = cd.recorder.dacs;
    // The first boundary shows the blanked upper half; boundary j + 1 shows j steps.
    for (int j = 0; j <= 64; ++j) {
        for (int i = 384; i < DacSize; ++i)
            ASSERT_EQ(dacs[std::size_t(j)][std::size_t(i)], std::min<int>(j, target[std::size_t(i)])) << j << " " << i;
    }
    // Holding: 110 frames without a change, then the first step down.
    EXPECT_EQ(dacs[64 + 110], dacs[64]);
    ASSERT_EQ(target[435], 63);
    EXPECT_EQ(dacs[64 + 111][435], 62);
}

// The wave groups as drawing the layouts by hand leaves them: the first
// frame's drift sees the whole-palette count, later ones the upper half's.
TEST(PanelFrames, DrivesEachSubPanelsOwnGroupWithTheScenesFrameMix)
{
    for (int k : {2, 5}) {
        testing::ClockedDisplay cd;
        auto in = afterBands(cd);
        PlasmaState reference = in->show.plasma;
        testing::play(in->display, panelScene(*in, k));
        auto d = std::make_unique<DisplayState>();
        const PanelLayout& layout = PanelLayouts[std::size_t(k - 1)];
        for (std::uint64_t f = 0; f < cd.frames(); ++f) {
            for (int i = 0; i < layout.subPanelCount; ++i) {
                const SubPanel& sub = layout.subPanels[std::size_t(i)];
                PlasmaPanel p{sub.origin, sub.width, sub.height, sub.stride, sub.columnStep,
                              &reference.DeltaGroups[sub.group], &reference.PhaseGroups[sub.group], 1};
                drawPlasma(*d, p, f == 0 ? 0xFD : 0x7E, sub.panelMix);
            }
        }
        for (int g = 0; g < WaveGroupCount; ++g) {
            for (int w = 0; w < 4; ++w) {
                EXPECT_EQ(in->show.plasma.PhaseGroups[std::size_t(g)].p[w], reference.PhaseGroups[std::size_t(g)].p[w]);
                EXPECT_EQ(in->show.plasma.DeltaGroups[std::size_t(g)].d[w], reference.DeltaGroups[std::size_t(g)].d[w]);
            }
        }
    }
}

TEST(PanelLayouts, OriginsAndGroupsAsLaidOut)
{
    const struct { int k, sub, row, column, group, mix; } expected[] = {
        {1, 0, 52, 80, 0, 0x2E}, {2, 1, 52, 81, 2, 0x80}, {3, 2, 52, 82, 3, 0x7C},
        {4, 0, 52, 60, 0, 0x44}, {5, 2, 53, 85, 6, 0x2E}, {5, 3, 53, 86, 7, 0x80}};
    for (const auto& e : expected) {
        const SubPanel& sub = PanelLayouts[std::size_t(e.k - 1)].subPanels[std::size_t(e.sub)];
        EXPECT_EQ(sub.origin, e.row * ScreenWidth + e.column) << e.k << " " << e.sub;
        EXPECT_EQ(sub.group, e.group);
        EXPECT_EQ(sub.panelMix, e.mix);
    }
}

TEST(PanelRect, ClearsExactly102RowsOf220)
{
    testing::ClockedDisplay cd;
    auto in = afterBands(cd);
    clearPanelRect(*in);
    int black = 0;
    for (std::uint8_t p : in->display.state.VideoMemory)
        black += p == 0;
    EXPECT_EQ(black, 102 * 220);
    EXPECT_EQ(in->display.state.VideoMemory[16690], 0);
    EXPECT_EQ(in->display.state.VideoMemory[153 * 320 + 269], 0);
    EXPECT_EQ(in->display.state.VideoMemory[153 * 320 + 270], 2);
    EXPECT_EQ(cd.frames(), 0u);
}

} // namespace
} // namespace retrace
