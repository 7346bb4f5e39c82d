// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>

#include "show/led_marquee.h"
#include "show/scenes.h"
#include "test_support.h"

namespace retrace {
namespace {

// Each test starts from a new intro switched to mode 13h.
std::unique_ptr<Intro> freshIntro()
{
    auto in = std::make_unique<Intro>();
    setDisplayMode(in->display.state, DisplayMode::Mode13h);
    return in;
}

// Video memory holds one byte per pixel, with rows ScreenWidth bytes apart.
std::uint8_t pixel(const Intro& in, int x, int y) { return in.display.state.VideoMemory[std::size_t(ScreenWidth * y + x)]; }

TEST(LedGrids, EveryLampHasItsDotAndItsRingAndNothingElseIsDrawn)
{
    auto in = freshIntro();
    drawLedGrids(*in);
    std::array<int, 256> count{};
    for (int i = 0; i < VideoMemorySize; ++i) {
        const std::uint8_t v = in->display.state.VideoMemory[std::size_t(i)];
        ++count[v];
        const int row = i / ScreenWidth;
        if (v != 0) {
            // Set pixels lie only in the upper grid's band, rows 27 to 98, or the lower grid's,
            // rows 102 to 173.
            ASSERT_TRUE((row >= 27 && row <= 98) || (row >= 102 && row <= 173)) << "row " << row;
        }
    }
    // 58 pixels of a dot plus 32 of a ring, one of each per colour index.
    for (int c = 1; c <= 200; ++c)
        EXPECT_EQ(count[std::size_t(c)], 90) << "colour " << c;
    // No other colour index is drawn.
    for (int c = 201; c < 256; ++c)
        EXPECT_EQ(count[std::size_t(c)], 0) << "colour " << c;
}

TEST(LedGrids, RowsSlantOnePixelLeftPerRow)
{
    auto in = freshIntro();
    drawLedGrids(*in);
    struct Corner { int x, y; std::uint8_t colour; bool ring; };
    // Upper (7, 0), upper (0, 24), lower (0, 0), lower (7, 24), upper (0, 0).
    const Corner corners[] = {
        {11, 90, 176, false}, {306, 27, 25, false}, {298, 102, 200, true}, {3, 165, 1, true}, {18, 27, 1, false},
    };
    for (const Corner& c : corners) {
        SCOPED_TRACE(::testing::Message() << "cell at " << c.x << "," << c.y);
        EXPECT_EQ(pixel(*in, c.x + 3, c.y + 1), c.colour); // first set pixel of the top row
        EXPECT_EQ(pixel(*in, c.x + 8, c.y + 1), c.colour);
        EXPECT_EQ(pixel(*in, c.x + 2, c.y + 1), 0);
        EXPECT_EQ(pixel(*in, c.x + 9, c.y + 1), 0);
        // Four rows down the shape is widest, from x+1 to x+10. x+5 there is blank in a ring and
        // set in a dot.
        EXPECT_EQ(pixel(*in, c.x + 1, c.y + 4), c.colour);
        EXPECT_EQ(pixel(*in, c.x + 10, c.y + 4), c.colour);
        EXPECT_EQ(pixel(*in, c.x + 5, c.y + 4), c.ring ? 0 : c.colour); // the ring's hole
        // The cell's row 8 is blank at x+3.
        EXPECT_EQ(pixel(*in, c.x + 3, c.y + 8), 0);
    }
}

// The lamp at row r, column c uses palette entry 1 + 25r + c, three bytes each. An entry that is
// neither the on colour nor the off colour fails the test and reads as unlit.
bool lampLit(const Intro& in, int r, int c)
{
    const std::uint8_t* e = in.display.palette.PaletteBuffer.data() + 3 * (1 + 25 * r + c);
    if (std::memcmp(e, LedOnColour, 3) == 0)
        return true;
    EXPECT_EQ(std::memcmp(e, LedOffColour, 3), 0) << "lamp " << r << "," << c;
    return false;
}

TEST(LampColours, WindowReadsOnPastColumn319IntoTheNextRowAndTheZerosAfterThePage)
{
    auto in = freshIntro();
    // Filling every entry with 5 lets the last checks see which entries were never written.
    in->display.palette.PaletteBuffer.fill(5);
    // Page byte = 1 where (row + column) is odd; WorkBuffer after the page is 0.
    for (int r = 0; r < 8; ++r)
        for (int x = 0; x < 320; ++x)
            in->show.WorkBuffer[std::size_t(320 * r + x)] = std::uint8_t((r + x) & 1);
    // These values of t cover windows wholly inside a page row and windows that run past column
    // 319.
    for (int t : {0, 100, 295, 296, 310, 319}) {
        setLampColours(*in, t);
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 25; ++c) {
                // For example, t 310 and c 15 read column 325, which is column 5 of the next row.
                // For r 7 that is row 8, past the page, where the work buffer is 0, so the lamp is
                // off.
                int row = r, column = t + c;
                if (column >= 320) {
                    ++row;
                    column -= 320;
                }
                const bool lit = row < 8 && ((row + column) & 1) == 1;
                ASSERT_EQ(lampLit(*in, r, c), lit) << "t " << t << " lamp " << r << "," << c;
            }
    }
    // Entries 0 and 201..255 are never touched.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(in->display.palette.PaletteBuffer[std::size_t(i)], 5);
    for (int i = 3 * 201; i < DacSize; ++i)
        EXPECT_EQ(in->display.palette.PaletteBuffer[std::size_t(i)], 5);
}

TEST(Marquee, RunsThePageThroughThePaletteWithoutTouchingAPixel)
{
    testing::ClockedDisplay cd;
    auto in = freshIntro();
    in->display.clock = &cd.clock;
    for (int i = 0; i < DacSize; ++i)
        in->display.palette.PaletteBuffer[std::size_t(i)] = std::uint8_t(i % 61);
    const auto outside = in->display.palette.PaletteBuffer;
    drawLedGrids(*in);
    const auto memory = in->display.state.VideoMemory;
    // Lit only in page column 40 of row 0.
    in->show.WorkBuffer[40] = 7;
    testing::play(in->display, runMarquee(*in));
    ASSERT_EQ(cd.frames(), 320u);
    // The marquee moves only by palette writes: no pixel changes over its 320 boundaries.
    EXPECT_EQ(in->display.state.VideoMemory, memory);
    // The colours of window t are written after boundary t + 1 and show at t + 2.
    for (std::size_t b = 1; b < 320; ++b) {
        const auto& dac = cd.recorder.dacs[b];
        // Recorded DAC b holds window t = b - 1. Lamp c of row 0 is lit (63) only where t + c is
        // 40, and every other lamp reads 18.
        const int t = int(b) - 1;
        for (int c = 0; c < 25; ++c) {
            const std::uint8_t expect = t + c == 40 ? 63 : 18;
            ASSERT_EQ(dac[std::size_t(3 * (1 + c))], expect) << "boundary " << b + 1 << " lamp " << c;
        }
        // Entry 26 is the lamp at row 1, column 0, whose page row is all zero, so it stays off.
        ASSERT_EQ(dac[std::size_t(3 * 26)], 18);
        // Entry 0 and entries 201 to 255 keep the values set before the grids were drawn.
        ASSERT_TRUE(std::equal(dac.begin(), dac.begin() + 3, outside.begin()));
        ASSERT_TRUE(std::equal(dac.begin() + 3 * 201, dac.end(), outside.begin() + 3 * 201));
    }
}

} // namespace
} // namespace retrace
