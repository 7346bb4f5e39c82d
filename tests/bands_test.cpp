// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "show/bands.h"
#include "show/scenes.h"
#include "show/sprite_image.h"
#include "test_support.h"

namespace retrace {
namespace {

using testing::ScreenSnapshots;

using Screen = std::array<std::uint8_t, VideoMemorySize>;


int at(const Screen& s, int x, int y)
{
    return s[std::size_t(y * ScreenWidth + x)];
}

// Every pixel of the rectangle holds `colour`.
::testing::AssertionResult filled(const Screen& s, int x0, int x1, int y0, int y1, int colour)
{
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (at(s, x, y) != colour)
                return ::testing::AssertionFailure() << "(" << x << ", " << y << ") holds " << at(s, x, y)
                                                     << ", not " << colour;
    return ::testing::AssertionSuccess();
}

constexpr std::uint64_t AfterSweeps = 41;      // shown by the first growth frame's wait
constexpr std::uint64_t AfterGrowth = 40 + 98 + 1;
constexpr std::uint64_t AfterSlide = AfterGrowth + 57;
constexpr std::uint8_t SquareRed = 45;         // entry 5's largest component: the fade takes 46 frames
constexpr std::uint64_t AfterFade = AfterSlide + SquareRed + 1;
constexpr std::uint64_t AfterFirstSink = AfterFade + 170 + 1;

struct BandsRun {
    testing::ClockedDisplay cd;
    std::unique_ptr<Intro> in = std::make_unique<Intro>();
    ScreenSnapshots snaps{{AfterSweeps, AfterGrowth, AfterGrowth + 1, AfterGrowth + 2, AfterSlide, AfterFade,
                           AfterFirstSink}};
    std::array<std::uint8_t, DacSize> palette{};

    BandsRun()
    {
        in->display.clock = &cd.clock;
        cd.clock.addSink(&snaps);
        setDisplayMode(in->display.state, DisplayMode::Mode13h);
        for (int i = 0; i < DacSize; ++i)
            palette[std::size_t(i)] = std::uint8_t((i * 7) % 64);
        palette[15] = SquareRed;
        palette[16] = 3;
        palette[17] = 20;
        in->display.palette.PaletteBuffer = palette;
        testing::play(in->display, bandsScene(*in));
    }
};

TEST(Bands, SweepsPaintFourBandsAndTheLaterSweepWinsEachCrossing)
{
    BandsRun run;
    const Screen& s = run.snaps.screens.at(AfterSweeps);
    const struct { int x0, x1, y0, y1, colour; } regions[] = {
        {10, 40, 0, 9, 1},     {10, 40, 41, 159, 1},  {10, 40, 191, 199, 1},  // A
        {280, 310, 0, 9, 2},   {280, 310, 41, 159, 2}, {280, 310, 191, 199, 2}, // B
        {0, 9, 10, 40, 3},     {41, 279, 10, 40, 3},  {311, 319, 10, 40, 3},  // C
        {0, 9, 160, 190, 4},   {41, 279, 160, 190, 4}, {311, 319, 160, 190, 4}, // D
        {10, 40, 10, 40, 3},   {10, 40, 160, 190, 1},                          // crossings
        {280, 310, 10, 40, 2}, {280, 310, 160, 190, 4},
        {0, 9, 0, 9, 0},       {41, 279, 41, 159, 0}, {311, 319, 191, 199, 0}, // untouched
        {0, 9, 191, 199, 0},   {41, 279, 0, 9, 0},    {311, 319, 41, 159, 0},
    };
    for (const auto& r : regions)
        EXPECT_TRUE(filled(s, r.x0, r.x1, r.y0, r.y1, r.colour)) << r.x0 << ".." << r.x1 << " x " << r.y0;
    // The bands stay to the end.
    const Screen& last = run.in->display.state.VideoMemory;
    EXPECT_TRUE(filled(last, 10, 40, 10, 40, 3));
    EXPECT_TRUE(filled(last, 280, 310, 160, 190, 4));
}

TEST(Bands, SquareGrowsTo98AndSlidesAt99)
{
    BandsRun run;
    const Screen& grown = run.snaps.screens.at(AfterGrowth);
    EXPECT_TRUE(filled(grown, 50, 147, 52, 149, 5));
    EXPECT_TRUE(filled(grown, 148, 148, 52, 150, 0));
    EXPECT_TRUE(filled(grown, 50, 147, 150, 150, 0));
    // First slide frame: column 50 cleared over 99 rows, the square drawn 99 x 99 from column 51.
    const Screen& first = run.snaps.screens.at(AfterGrowth + 1);
    EXPECT_TRUE(filled(first, 50, 50, 52, 150, 0));
    EXPECT_TRUE(filled(first, 51, 149, 52, 150, 5));
    // The second clears column 51 down to row 150, the row the first added.
    const Screen& second = run.snaps.screens.at(AfterGrowth + 2);
    EXPECT_TRUE(filled(second, 51, 51, 52, 150, 0));
    EXPECT_TRUE(filled(second, 52, 150, 52, 150, 5));
    // The last slide frame's boundary already shows the sprite, stamped in that
    // same frame (no wait between the slide and the stamp): 6 where the sprite
    // has it, the square's 5 elsewhere.
    const Screen& slid = run.snaps.screens.at(AfterSlide);
    EXPECT_TRUE(filled(slid, 41, 106, 52, 150, 0));
    for (int r = 0; r < 99; ++r)
        for (int c = 0; c < 99; ++c) {
            const bool ink = r < 95 && c < SpriteSize && SpriteImage[std::size_t(r * SpriteSize + c)] == 6;
            ASSERT_EQ(at(slid, 107 + c, 52 + r), ink ? 6 : 5) << "row " << r << " column " << c;
        }
    EXPECT_TRUE(filled(slid, 206, 279, 41, 159, 0));
}

TEST(Bands, SpriteStampsOntoTheSquareWhichFadesAndSinksAway)
{
    BandsRun run;
    Intro& in = *run.in;
    // 40 + 98 + 57 frames, the fade of entry 5, the pause, the sink.
    EXPECT_EQ(run.cd.frames(), 40u + 98 + 57 + (SquareRed + 1) + 170 + 98);

    // The stamp: colour 6 where the sprite has it, the square's 5 elsewhere.
    const Screen& stamped = run.snaps.screens.at(AfterFade);
    for (int r = 0; r < 95; ++r)
        for (int c = 0; c < SpriteSize; ++c)
            ASSERT_EQ(at(stamped, 107 + c, 52 + r), SpriteImage[std::size_t(r * SpriteSize + c)] == 6 ? 6 : 5);
    EXPECT_TRUE(filled(stamped, 107, 205, 147, 150, 5));

    // The DAC: entry 5 lit from the start, then down to black one step a frame
    // while entry 6 stays; boundary b is recorded at index b - 1.
    const auto& dacs = run.cd.recorder.dacs;
    EXPECT_EQ(dacs[0][15], SquareRed);
    for (int j = 0; j <= SquareRed + 1; ++j) {
        EXPECT_EQ(dacs[AfterSlide - 1 + std::size_t(j)][15], std::max(SquareRed - j, 0)) << j;
        EXPECT_EQ(dacs[AfterSlide - 1 + std::size_t(j)][18], run.palette[18]) << j;
    }

    // The first sink frame writes all 98 rows, the empty rows 95..97 onto 147..149.
    const Screen& sink = run.snaps.screens.at(AfterFirstSink);
    EXPECT_TRUE(filled(sink, 107, 204, 147, 149, 0));
    EXPECT_TRUE(filled(sink, 107, 204, 52, 52, 0));

    // Afterwards nothing of the sprite is left, only the square's last column and row.
    const Screen& last = in.display.state.VideoMemory;
    EXPECT_TRUE(filled(last, 107, 204, 52, 149, 0));
    EXPECT_TRUE(filled(last, 205, 205, 52, 150, 5));
    EXPECT_TRUE(filled(last, 107, 205, 150, 150, 5));
    for (int i = 0; i < DacSize; ++i)
        EXPECT_EQ(in.display.state.DacPalette[std::size_t(i)], i / 3 == 5 ? 0 : run.palette[std::size_t(i)]) << i;
}

TEST(Sprite, MaskedDrawKeepsTheScreenUnderZerosAndOpaqueDrawWritesThem)
{
    std::array<std::uint8_t, SpriteSize * SpriteSize> image{};
    for (int r = 0; r < SpriteSize; ++r)
        for (int c = 0; c < SpriteSize; ++c)
            image[std::size_t(r * SpriteSize + c)] = std::uint8_t((r + c) % 3 == 0 ? 6 : 0);
    auto d = std::make_unique<DisplayState>();
    d->VideoMemory.fill(5);
    drawSpriteMasked(*d, image.data(), 95);
    for (int r = 0; r < 95; ++r)
        for (int c = 0; c < SpriteSize; ++c)
            ASSERT_EQ(at(d->VideoMemory, 107 + c, 52 + r), (r + c) % 3 == 0 ? 6 : 5);
    EXPECT_TRUE(filled(d->VideoMemory, 107, 204, 147, 147, 5)); // only the first 95 rows
    EXPECT_TRUE(filled(d->VideoMemory, 106, 106, 52, 146, 5));
    EXPECT_TRUE(filled(d->VideoMemory, 205, 205, 52, 146, 5));

    drawSpriteOpaque(*d, image.data(), 60, 10);
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < SpriteSize; ++c)
            ASSERT_EQ(at(d->VideoMemory, 107 + c, 60 + r), image[std::size_t(r * SpriteSize + c)]);
    EXPECT_EQ(at(d->VideoMemory, 107, 70), 6); // sprite row 18 of the masked draw, below the opaque rows
}

TEST(Sprite, ImageHasEmptyFirstAndLastRowsInColourSix)
{
    for (int c = 0; c < SpriteSize; ++c) {
        EXPECT_EQ(SpriteImage[std::size_t(c)], 0);
        for (int r = 95; r < SpriteSize; ++r)
            EXPECT_EQ(SpriteImage[std::size_t(r * SpriteSize + c)], 0);
    }
    for (std::uint8_t p : SpriteImage)
        EXPECT_TRUE(p == 0 || p == 6);
}

} // namespace
} // namespace retrace
