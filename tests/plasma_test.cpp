// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <vector>

#include "show/plasma.h"
#include "show/plasma_logo.h"
#include "show/scenes.h"
#include "test_support.h"

namespace retrace {
namespace {

struct Group {
    PhaseSet phases{};
    DeltaSet deltas{};
};

PlasmaPanel panelOver(Group& g, std::uint16_t origin, std::uint16_t width, std::uint8_t height,
                      std::uint16_t stride, std::uint16_t columnStep, std::uint8_t skip)
{
    PlasmaPanel p;
    p.origin = origin;
    p.width = width;
    p.height = height;
    p.stride = stride;
    p.columnStep = columnStep;
    p.phases = &g.phases;
    p.deltas = &g.deltas;
    p.skipColour = skip;
    return p;
}

TEST(PlasmaCosine, HoldsTheCheckValues)
{
    for (int i = 0; i <= 7; ++i)
        EXPECT_EQ(PlasmaCosine[std::size_t(i)], 64) << i;
    for (int i = 8; i <= 12; ++i)
        EXPECT_EQ(PlasmaCosine[std::size_t(i)], 63) << i;
    EXPECT_EQ(PlasmaCosine[64], 32);
    EXPECT_EQ(PlasmaCosine[128], 0);
    EXPECT_EQ(std::accumulate(PlasmaCosine.begin(), PlasmaCosine.end(), 0), 8192);
    for (int i = 1; i < 256; ++i)
        EXPECT_EQ(PlasmaCosine[std::size_t(i)], PlasmaCosine[std::size_t(256 - i)]) << i; // an even wave
}

TEST(DrawPlasma, PixelColoursFromTheFourWaves)
{
    auto d = std::make_unique<DisplayState>();
    Group g;
    PlasmaPanel p = panelOver(g, 0, 4, 1, 320, 0, 1);
    drawPlasma(*d, p, 0, 0);
    EXPECT_EQ(d->VideoMemory[0], 128); // sum 256 wraps to 128
    EXPECT_EQ(d->VideoMemory[3], 255); // 64 + 63 + 64 + 64
}

// The same picture worked out pixel by pixel from the addressing and index rules.
TEST(DrawPlasma, MatchesTheRuleForSpacedPanelsAcrossTheEndOfVideoMemory)
{
    struct Case {
        std::uint16_t origin, width;
        std::uint8_t height;
        std::uint16_t stride, columnStep;
        PhaseSet phases;
    };
    const Case cases[] = {
        {21150, 289, 65, 320, 0, {{0, 0, 0, 0}}},
        {64000, 75, 48, 640, 1, {{17, 200, 99, 3}}}, // runs off the end and wraps to the start
        {321, 100, 255, 320, 2, {{255, 1, 128, 77}}},
    };
    for (const Case& c : cases) {
        auto d = std::make_unique<DisplayState>();
        for (int i = 0; i < VideoMemorySize; ++i)
            d->VideoMemory[std::size_t(i)] = std::uint8_t(i * 7 % 120 + 2); // never the skip colour
        auto expected = d->VideoMemory;
        for (int r = 0; r < c.height; ++r)
            for (int j = 0; j < c.width; ++j) {
                const int s = PlasmaCosine[std::uint8_t(c.phases.p[0] + j)] + PlasmaCosine[std::uint8_t(c.phases.p[1] + 3 * j)] +
                              PlasmaCosine[std::uint8_t(c.phases.p[2] + 2 * r)] + PlasmaCosine[std::uint8_t(c.phases.p[3] + r)];
                expected[(c.origin + r * c.stride + j * (1 + c.columnStep)) % VideoMemorySize] = std::uint8_t(128 + s % 128);
            }
        Group g;
        g.phases = c.phases;
        PlasmaPanel p = panelOver(g, c.origin, c.width, c.height, c.stride, c.columnStep, 0);
        drawPlasma(*d, p, 0, 0);
        EXPECT_TRUE(d->VideoMemory == expected) << "origin " << c.origin;
    }
}

TEST(DrawPlasma, WorkedDriftOfTheLogosFirstFrame)
{
    auto d = std::make_unique<DisplayState>();
    Group g;
    g.deltas = {{9, 8, 6, 7}};
    PlasmaPanel p = panelOver(g, 21150, 289, 65, 320, 0, 0);
    drawPlasma(*d, p, 0xFD, 0x66); // selector 0xDC: bit 3 set, k = 0
    EXPECT_EQ(g.deltas.d[0], 8);
    EXPECT_EQ(g.deltas.d[1], 8);
    EXPECT_EQ(g.deltas.d[2], 6);
    EXPECT_EQ(g.deltas.d[3], 7);
    EXPECT_EQ(g.phases.p[0], 8);
    EXPECT_EQ(g.phases.p[1], 248);
    EXPECT_EQ(g.phases.p[2], 6);
    EXPECT_EQ(g.phases.p[3], 249);
}

// The panel mix runs the selector through every value, so half the calls ask
// to raise a delta and half to lower one; 4 and -4 are the limits.
TEST(DrawPlasma, DeltasStopAtFourEitherWay)
{
    for (const std::int8_t limit : {std::int8_t(4), std::int8_t(-4)}) {
        int unchanged = 0;
        for (int mix = 0; mix < 256; ++mix) {
            auto d = std::make_unique<DisplayState>();
            Group g;
            g.deltas = {{limit, limit, limit, limit}};
            PlasmaPanel p = panelOver(g, 0, 1, 1, 320, 0, 0);
            drawPlasma(*d, p, 0, std::uint8_t(mix));
            int moved = 0;
            for (std::int8_t v : g.deltas.d) {
                EXPECT_LE(std::abs(v), 4);
                moved += v != limit;
            }
            EXPECT_LE(moved, 1);
            unchanged += moved == 0;
        }
        EXPECT_EQ(unchanged, 128) << int(limit);
    }
}

TEST(DrawPlasma, SkipColourIsNeverWritten)
{
    auto d = std::make_unique<DisplayState>();
    Group g;
    g.deltas = {{9, 8, 6, 7}};
    const std::uint8_t skip = 1;
    for (int i = 0; i < 20 * 320; ++i)
        d->VideoMemory[std::size_t(i)] = (i % 5 == 0) ? skip : std::uint8_t(i % 3);
    const auto before = d->VideoMemory;
    PlasmaPanel p = panelOver(g, 0, 320, 20, 320, 0, skip);
    for (int frame = 0; frame < 50; ++frame) {
        drawPlasma(*d, p, 0xFD, std::uint8_t(frame));
        for (int i = 0; i < 20 * 320; ++i) {
            if (before[std::size_t(i)] == skip)
                ASSERT_EQ(d->VideoMemory[std::size_t(i)], skip) << i;
            else
                ASSERT_GE(d->VideoMemory[std::size_t(i)], 128) << i;
        }
    }
}

// The plasma logo on a virtual clock, with a sink that keeps what each
// boundary showed.
struct ShownFrame {
    std::array<std::uint8_t, DacSize> dac;
    std::uint8_t logoPixel;   // row 67, column 30
    std::uint8_t holePixel;   // row 80, column 100: colour 0 in the picture
    std::uint8_t belowPixel;  // row 131, column 40: outside the panel
};

class LogoRecorder final : public FrameSink {
public:
    void onFrameBoundary(std::uint64_t, const DisplayState& s) override
    {
        frames.push_back({s.DacPalette, s.VideoMemory[67 * 320 + 30], s.VideoMemory[80 * 320 + 100],
                          s.VideoMemory[131 * 320 + 40]});
    }
    std::vector<ShownFrame> frames;
};

TEST(PlasmaLogo, RunsFadeInHoldAndFadeOutIn166Frames)
{
    VirtualClock clock;
    LogoRecorder rec;
    clock.addSink(&rec);
    auto in = std::make_unique<Intro>();
    in->display.clock = &clock;
    setDisplayMode(in->display.state, DisplayMode::Mode13h);
    auto& palette = in->display.palette.PaletteBuffer;
    for (int i = 0; i < DacSize; ++i)
        palette[std::size_t(i)] = std::uint8_t(i % 64); // largest 63
    in->display.palette.LastPaletteCount = 768; // as the flash's last fade leaves it
    for (int i = 67 * 320; i < 132 * 320; ++i)
        in->display.state.VideoMemory[std::size_t(i)] = 5;
    in->display.state.VideoMemory[80 * 320 + 100] = 0;

    testing::play(in->display, plasmaLogo(*in));

    ASSERT_EQ(rec.frames.size(), 166u);
    // Boundary 64 shows the palette reached; it holds through boundary 103,
    // and the first step down shows at 104.
    for (std::size_t b = 64; b <= 103; ++b)
        EXPECT_EQ(rec.frames[b - 1].dac, palette) << b;
    EXPECT_NE(rec.frames[63 - 1].dac, palette);
    EXPECT_NE(rec.frames[104 - 1].dac, palette);
    EXPECT_TRUE(std::all_of(in->display.state.DacPalette.begin(), in->display.state.DacPalette.end(),
                            [](std::uint8_t v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(in->display.palette.ShadowPalette.begin(), in->display.palette.ShadowPalette.end(),
                            [](std::uint8_t v) { return v == 0; }));

    // First frame: phases 0, so sum 256 at (r 1, j 0). Second frame: phases
    // 8, 248, 6, 249 after the worked drift: 63 + 63 + 63 + 64.
    EXPECT_EQ(rec.frames[1].logoPixel, 128);
    EXPECT_EQ(rec.frames[2].logoPixel, 253);
    for (const ShownFrame& f : rec.frames) {
        EXPECT_EQ(f.holePixel, 0);
        EXPECT_EQ(f.belowPixel, 5);
    }
    EXPECT_EQ(in->show.plasma.panel.skipColour, 0);
    EXPECT_EQ(in->show.plasma.panel.phases, &in->show.plasma.PhaseGroups[0]);
    EXPECT_NE(in->show.plasma.PhaseGroups[0].p[0], 0); // the group carries on, never reset
    EXPECT_EQ(in->show.plasma.PhaseGroups[1].p[0], 0);
}

TEST(PlasmaLogo, StepLogoFadeSeesTheStageItSetInTheSameCall)
{
    testing::ClockedDisplay c;
    Display& d = *c.display;
    d.palette.PaletteBuffer.fill(1);
    LogoFade fade{};
    fade.holdFrames = 1;
    stepLogoFade(d, fade); // 0 -> 1
    EXPECT_EQ(fade.stage, 0);
    stepLogoFade(d, fade); // done: holding, and a hold of one ends at once and steps down
    EXPECT_EQ(fade.rising, 0);
    EXPECT_EQ(fade.stage, 2);
    EXPECT_EQ(fade.holdFrames, 0);
    EXPECT_EQ(d.state.DacPalette[0], 0);
    stepLogoFade(d, fade);
    EXPECT_EQ(fade.stage, LogoFadeDone);
    EXPECT_EQ(c.frames(), 0u); // single steps never wait
}

} // namespace
} // namespace retrace
