// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include "display/primitives.h"
#include "show/scenes.h"
#include "show/starfield.h"
#include "test_support.h"

namespace retrace {
namespace {

using testing::ScreenSnapshots;


// Reads the byte at column x of row y, with ScreenWidth bytes to a row and no bounds check.
int pixel(const DisplayState& d, int x, int y)
{
    return d.VideoMemory[std::size_t(y * ScreenWidth + x)];
}

TEST(PathCurve, MatchesReferenceValuesAndIsSymmetricAboutItsMinimum)
{
    // The curve runs from 0 around index 63 up to 127 around index 191, with 64 at indices 127 and
    // 255.
    EXPECT_EQ(PathCurve[0], 62);
    for (int i = 56; i <= 70; ++i)
        EXPECT_EQ(PathCurve[std::size_t(i)], 0) << i;
    EXPECT_EQ(PathCurve[55], 1);
    EXPECT_EQ(PathCurve[71], 1);
    EXPECT_EQ(PathCurve[127], 64); // cos is exactly 0 here: floating point must not floor it to 63
    EXPECT_EQ(PathCurve[255], 64);
    for (int i = 184; i <= 198; ++i)
        EXPECT_EQ(PathCurve[std::size_t(i)], 127) << i;
    EXPECT_EQ(PathCurve[183], 126);
    // Indices wrap mod 256, so dist 128 compares index 191 with itself. Together the two checks
    // require a mirror image about index 63 and a curve that never falls anywhere from 63 up to
    // 191.
    for (int dist = 0; dist <= 128; ++dist) {
        EXPECT_EQ(PathCurve[std::size_t((63 + dist) % 256)], PathCurve[std::size_t((63 - dist + 256) % 256)]) << dist;
        if (dist > 0) {
            EXPECT_LE(PathCurve[std::size_t(63 + dist - 1)], PathCurve[std::size_t(63 + dist)]) << dist;
        }
    }
}

TEST(Path, BuiltPointsLieOnTheCircleAndComeBackAfter255Rotations)
{
    StarfieldState s;
    buildPath(s);
    // These are the points at the quarter turns. X stays within 95..222 and y within 48..175,
    // which is the curve's 0..127 shifted by 95 and 48.
    const struct { int k, x, y; } points[] = {{0, 95, 112}, {64, 159, 175}, {128, 222, 112}, {192, 159, 48}};
    for (const auto& p : points) {
        EXPECT_EQ(s.PathX[std::size_t(p.k)], p.x) << p.k;
        EXPECT_EQ(s.PathY[std::size_t(p.k)], p.y) << p.k;
    }
    for (int k = 0; k < PathLength; ++k) {
        EXPECT_GE(s.PathX[std::size_t(k)], 95);
        EXPECT_LE(s.PathX[std::size_t(k)], 222);
        EXPECT_GE(s.PathY[std::size_t(k)], 48);
        EXPECT_LE(s.PathY[std::size_t(k)], 175);
    }
    const StarfieldState built = s;
    // One rotation moves every entry down by one and puts entry 0 last, at index 254. The 255
    // entries therefore return to place after 255 rotations in all.
    rotatePath(s);
    EXPECT_EQ(s.PathX[0], built.PathX[1]);
    EXPECT_EQ(s.PathY[253], built.PathY[254]);
    EXPECT_EQ(s.PathX[254], built.PathX[0]);
    for (int t = 1; t < 255; ++t)
        rotatePath(s);
    EXPECT_EQ(s.PathX, built.PathX);
    EXPECT_EQ(s.PathY, built.PathY);
}

TEST(Stars, InitialLayersHaveTheirRowsSpeedsAndColours)
{
    const auto layers = initialStarLayers();
    const struct { int offset, count, speed, colour, first, last; } expected[] = {
        {0, 50, 4, 5, 158, 266}, {1, 50, 3, 4, 57, 236}, {2, 49, 2, 3, 1, 260}, {3, 49, 1, 2, 89, 284}};
    for (int l = 0; l < StarLayerCount; ++l) {
        const StarLayer& layer = layers[std::size_t(l)];
        EXPECT_EQ(layer.rowOffset, expected[l].offset);
        EXPECT_EQ(layer.starCount, expected[l].count);
        EXPECT_EQ(layer.speed, expected[l].speed);
        EXPECT_EQ(layer.colour, expected[l].colour);
        EXPECT_EQ(layer.x[0], expected[l].first);
        EXPECT_EQ(layer.x[std::size_t(layer.starCount - 1)], expected[l].last);
        // Star s of a layer sits on row 4 * s + rowOffset. Layer 1's last star, s = 49, lands on
        // row 197, the lowest row any star uses.
        EXPECT_LE(4 * (layer.starCount - 1) + layer.rowOffset, 197); // rows 198 and 199 stay empty
    }
}

TEST(Stars, WrapAtTheRightEdgeOntoTheSameRow)
{
    // Each case adds the layer's speed and wraps at 320. For example, 316 + 4 becomes 0, 319 + 4
    // becomes 3, 315 + 4 stays at 319, and 318 + 3 becomes 1.
    const struct { int layer, x, wrapped; } cases[] = {
        {0, 316, 0}, {0, 319, 3}, {0, 315, 319}, {1, 318, 1}, {2, 319, 1}, {3, 319, 0}};
    for (const auto& c : cases) {
        DisplayState d;
        StarfieldState s;
        StarLayer& layer = s.layers[std::size_t(c.layer)];
        layer.x[7] = std::uint16_t(c.x);
        const int row = 4 * 7 + layer.rowOffset;
        // The star's own pixel is drawn first, standing in for an earlier step's draw, so the step
        // finds the layer's colour to erase at the old x.
        d.VideoMemory[std::size_t(row * ScreenWidth + c.x)] = layer.colour;
        stepStars(d, s);
        EXPECT_EQ(layer.x[7], c.wrapped) << c.layer << " " << c.x;
        EXPECT_EQ(pixel(d, c.wrapped, row), layer.colour);
        EXPECT_EQ(pixel(d, c.x, row), 0);
    }
}

TEST(Stars, NeitherEraseNorOverdrawAFigureLine)
{
    DisplayState d;
    StarfieldState s;
    StarLayer& a = s.layers[0];
    // Star 0 of layer A sits under a line pixel and would move onto another.
    a.x[0] = 100;
    d.VideoMemory[100] = 1;
    d.VideoMemory[104] = 1;
    // Star 1 (row 4) lands on a star of another colour: it stays unseen.
    a.x[1] = 10;
    d.VideoMemory[4 * ScreenWidth + 10] = 5;
    d.VideoMemory[4 * ScreenWidth + 14] = 3;
    // In these cases an old pixel is cleared only where it still holds the layer's colour 5, and a
    // new pixel is drawn only over 0. So the line bytes at 100 and 104 stay, and so does the
    // colour 3 at 14.
    stepStars(d, s);
    EXPECT_EQ(a.x[0], 104);
    EXPECT_EQ(pixel(d, 100, 0), 1);
    EXPECT_EQ(pixel(d, 104, 0), 1);
    EXPECT_EQ(pixel(d, 10, 4), 0);
    EXPECT_EQ(pixel(d, 14, 4), 3);
    // Off the line it shows again.
    stepStars(d, s);
    EXPECT_EQ(pixel(d, 104, 0), 1);
    EXPECT_EQ(pixel(d, 108, 0), 5);
}

// The figure's lines as they stand after t rotations, from the curve itself:
// entry j of the path then holds built entry (j + t) mod 255.
std::set<int> figurePixels(const LineFigure& figure, int t)
{
    // Entry j after t rotations is built entry m = (j + t) mod 255. For m = 0 the lambdas give x =
    // PathCurve[63] + 95 = 95 and y = PathCurve[255] + 48 = 112, which is buildPath's first point.
    auto pathX = [t](int j) { return PathCurve[std::size_t((255 - (j + t) % 255 + 64) % 256)] + 95; };
    auto pathY = [t](int j) { return PathCurve[std::size_t(255 - (j + t) % 255)] + 48; };
    auto d = std::make_unique<DisplayState>();
    for (int e = 0; e < figure.edgeCount; ++e) {
        const PathEdge& edge = figure.edges[std::size_t(e)];
        drawLine(*d, std::int16_t(pathX(edge.a)), std::int16_t(pathY(edge.a)), std::int16_t(pathX(edge.b)),
                 std::int16_t(pathY(edge.b)), 1);
    }
    std::set<int> pixels;
    for (int i = 0; i < VideoMemorySize; ++i)
        if (d->VideoMemory[std::size_t(i)] == 1)
            pixels.insert(i);
    return pixels;
}

struct SceneCase {
    std::uint8_t lineLargest;   // largest component of entries 0 and 1
    std::uint8_t starLargest;   // largest component of entries 2..5
    std::uint64_t frames;
};

class StarfieldRun : public ::testing::TestWithParam<SceneCase> {};

// Stars fade in (largest + 1 frames), one frame, eight figures of 211 frames
// plus a double-speed fade-out, then the stars fade out.
INSTANTIATE_TEST_SUITE_P(Palettes, StarfieldRun,
                         ::testing::Values(SceneCase{20, 40, 41 + 1 + 8 * (211 + 11) + 41},
                                           SceneCase{0, 40, 41 + 1 + 8 * 212 + 41},
                                           SceneCase{63, 63, 64 + 1 + 8 * (211 + 32) + 64}));

TEST_P(StarfieldRun, LastsItsFramesAndLeavesOnlyTheStars)
{
    const SceneCase& c = GetParam();
    testing::ClockedDisplay cd;
    auto in = std::make_unique<Intro>();
    in->display.clock = &cd.clock;
    setDisplayMode(in->display.state, DisplayMode::Mode13h);
    auto& palette = in->display.palette.PaletteBuffer;
    for (int i = 0; i < DacSize; ++i)
        palette[std::size_t(i)] = std::uint8_t(i < 6 ? 0 : (i % 3) * 5 + (i >= 18 ? i % 40 : 0));
    palette[2] = c.lineLargest;
    palette[16] = c.starLargest;

    // Figure 1 first shows after one rotation; figure 2's 50th frame after 272
    // with the first palette: more than one full turn of the path.
    const std::uint64_t figuresFrom = c.starLargest + 2u;
    // Figure 1's first rotation shows at figuresFrom + 2. Figure 2's 50th frame comes 271
    // boundaries later, after figure 1's other 210 frames, 11 frames of fade-out and 50 of figure
    // 2.
    ScreenSnapshots snaps({figuresFrom + 2, figuresFrom + 273});
    cd.clock.addSink(&snaps);
    testing::play(in->display, starfieldScene(*in));

    // The three totals fit a figure fade-out of lineLargest / 2 + 1 frames, rounded down: 11 for
    // 20, 1 for 0 and 32 for 63. The star fades take starLargest + 1 frames each.
    EXPECT_EQ(cd.frames(), c.frames);
    const auto& dac = in->display.state.DacPalette;
    // Entries 0 to 5, bytes 0 to 17, end black, while every later byte ends as the palette buffer
    // holds it.
    for (int i = 0; i < DacSize; ++i)
        EXPECT_EQ(dac[std::size_t(i)], i < 18 ? 0 : palette[std::size_t(i)]) << i;

    // One star step per frame, and nothing else left on the screen.
    const auto layers = initialStarLayers();
    std::set<int> expectedStars;
    for (int l = 0; l < StarLayerCount; ++l) {
        const StarLayer& layer = layers[std::size_t(l)];
        for (int s = 0; s < layer.starCount; ++s) {
            // Stars step by their speed on every frame of the scene, fades included. So each final
            // x is its start plus speed times c.frames, wrapped at the screen width.
            const int x = int((layer.x[std::size_t(s)] + layer.speed * c.frames) % ScreenWidth);
            const int row = 4 * s + layer.rowOffset;
            EXPECT_EQ(in->show.stars.layers[std::size_t(l)].x[std::size_t(s)], x);
            EXPECT_EQ(pixel(in->display.state, x, row), layer.colour);
            expectedStars.insert(row * ScreenWidth + x);
        }
    }
    int lit = 0;
    for (std::uint8_t p : in->display.state.VideoMemory)
        lit += p != 0;
    EXPECT_EQ(lit, int(expectedStars.size()));

    // Only lineLargest 20 has the 11-frame fade-out that the snapshot boundaries are timed for.
    if (c.lineLargest == 20) {
        const struct { std::uint64_t boundary; int figure, rotations; } shown[] = {
            {figuresFrom + 2, 0, 1}, {figuresFrom + 273, 1, 272}};
        for (const auto& s : shown) {
            ASSERT_TRUE(snaps.screens.count(s.boundary));
            std::set<int> lines;
            for (int i = 0; i < VideoMemorySize; ++i)
                if (snaps.screens[s.boundary][std::size_t(i)] == 1)
                    lines.insert(i);
            // A snapshot's colour-1 pixels must match the figure redrawn straight from the curve
            // at the same rotation count.
            EXPECT_EQ(lines, figurePixels(LineFigures[std::size_t(s.figure)], s.rotations)) << s.boundary;
        }
    }
}

} // namespace
} // namespace retrace
