// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "display/primitives.h"

namespace retrace {
namespace {

using Points = std::vector<std::pair<int, int>>;

// Each case pairs two endpoints with every pixel expected on the line, in the order the walk
// visits them from the first end to the second.
struct LineCase {
    int x0, y0, x1, y1;
    Points expected;
};

// The pixels a drawn line leaves in video memory, top row first.
Points drawnPixels(const LineCase& c)
{
    auto d = std::make_unique<DisplayState>();
    d->VideoMemory.fill(0);
    drawLine(*d, std::int16_t(c.x0), std::int16_t(c.y0), std::int16_t(c.x1), std::int16_t(c.y1), 1);
    Points out;
    // The scan runs row by row, so the result is ordered by y and then x, not in walk order.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            if (d->VideoMemory[std::size_t(y * 320 + x)])
                out.emplace_back(x, y);
    return out;
}

class Lines : public ::testing::TestWithParam<LineCase> {};

TEST_P(Lines, CoverExactlyTheErrorTermPixelsFromTheFirstEndToTheLast)
{
    const LineCase& c = GetParam();
    Points walked;
    // The walk order is checked exactly, and it depends on which end comes first: from (4,1) to
    // (0,0) the line keeps row 1 until the last step, while the reverse case keeps row 0.
    walkLine(c.x0, c.y0, c.x1, c.y1, [&](int x, int y) { walked.emplace_back(x, y); });
    EXPECT_EQ(walked, c.expected) << "in the order they are stored";

    Points expected = GetParam().expected;
    // The expected pixels are sorted by (y, x) to match the row-major order that drawnPixels
    // produces.
    std::sort(expected.begin(), expected.end(), [](auto a, auto b) { return std::pair(a.second, a.first) < std::pair(b.second, b.first); });
    EXPECT_EQ(drawnPixels(GetParam()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Lines,
    ::testing::Values(LineCase{5, 7, 5, 7, {{5, 7}}},
                      LineCase{0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}}},
                      LineCase{4, 1, 0, 0, {{4, 1}, {3, 1}, {2, 1}, {1, 1}, {0, 0}}},
                      LineCase{0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
                      LineCase{0, 0, 2, 4, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}}},
                      LineCase{10, 5, 0, 5, {{10, 5}, {9, 5}, {8, 5}, {7, 5}, {6, 5}, {5, 5}, {4, 5}, {3, 5}, {2, 5}, {1, 5}, {0, 5}}}));

TEST(Lines, FollowTheClosedFormAlongALongLine)
{
    // After n steps along an x-major line the point is (x0 + n, y0 + floor(n * ay / ax)).
    auto d = std::make_unique<DisplayState>();
    // Here ax is 300 and ay is 77, so at n = 150 the row is 20 + floor(11550 / 300) = 20 + 38 =
    // 58.
    drawLine(*d, 10, 20, 310, 97, 9);
    for (int n = 0; n <= 300; ++n)
        ASSERT_EQ(d->VideoMemory[std::size_t((20 + n * 77 / 300) * 320 + 10 + n)], 9) << n;
}

TEST(Pixels, AddressesWrapAt65536)
{
    auto d = std::make_unique<DisplayState>();
    // The address is taken modulo 65536, so 65,600 minus 65,536 lands at byte 64.
    plotPixel(*d, 0, 205, 4); // 205 * 320 = 65,600
    EXPECT_EQ(d->VideoMemory[64], 4);
    plotPixel(*d, 320, 0, 5);
    EXPECT_EQ(d->VideoMemory[320], 5);
    // An x of -1 wraps the address to the last byte, 65535.
    plotPixel(*d, -1, 0, 6);
    EXPECT_EQ(d->VideoMemory[65535], 6);
}

TEST(Rectangles, WidthZeroStoresNothingAndRowsWrap)
{
    auto d = std::make_unique<DisplayState>();
    fillRect(*d, 7, 10, 0, 100);
    EXPECT_EQ(std::count(d->VideoMemory.begin(), d->VideoMemory.end(), 7), 0);
    // The arguments are the colour, the row count, the width and the start offset, so this is one
    // row of three bytes from 63999 to 64001.
    fillRect(*d, 7, 1, 3, 63999);
    EXPECT_EQ(d->VideoMemory[63999], 7);
    EXPECT_EQ(d->VideoMemory[64001], 7);
    EXPECT_EQ(std::count(d->VideoMemory.begin(), d->VideoMemory.end(), 7), 3);
    // The first row stores 65535 and wraps to 0; the second row starts at 65535 + 320, which wraps
    // to 319, and covers 319 and 320.
    fillRect(*d, 8, 2, 2, 65535); // second row starts at 319
    EXPECT_EQ(d->VideoMemory[65535], 8);
    EXPECT_EQ(d->VideoMemory[0], 8);
    EXPECT_EQ(d->VideoMemory[319], 8);
    EXPECT_EQ(d->VideoMemory[320], 8);
}

TEST(Rectangles, ClearScreenLeavesTheBytesBeyondTheScreen)
{
    auto d = std::make_unique<DisplayState>();
    d->VideoMemory.fill(3);
    // Only the 64000 bytes of the 320 by 200 screen are cleared.
    clearScreen(*d);
    EXPECT_EQ(d->VideoMemory[63999], 0);
    EXPECT_EQ(d->VideoMemory[64000], 3);
    EXPECT_EQ(d->VideoMemory[65535], 3);
    EXPECT_EQ(std::count(d->VideoMemory.begin(), d->VideoMemory.end(), 0), 64000);
}

} // namespace
} // namespace retrace
