// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/changed_spans.h"
#include "platform/frame_scaler.h"
#include "platform/window_layout.h"

namespace retrace {
namespace {

// A frame whose every pixel differs from its neighbours in every channel:
// neighbouring indices differ by an odd number, and each channel of the
// palette steps through all 256 values by an odd stride.
IndexedFrame patterned(int width, int height, std::uint32_t seed = 0)
{
    IndexedFrame image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.pixels[std::size_t(y * width + x)] = std::uint8_t(std::uint32_t(x * 37 + y * 11) + seed * 13);
    for (std::uint32_t i = 0; i < 256; ++i)
        image.palette[i] = (i & 0xFF) << 16 | ((i * 97 + 5) & 0xFF) << 8 | ((i * 151 + 77) & 0xFF);
    return image;
}

std::uint32_t colourAt(const IndexedFrame& image, int x, int y)
{
    return 0xFF000000u | image.palette[image.pixels[std::size_t(y * image.width + x)]];
}

std::vector<std::uint32_t> scaled(FrameScaler& scaler, const IndexedFrame& image, const FrameLayout& layout)
{
    std::vector<std::uint32_t> out(std::size_t(layout.screen.w) * std::size_t(layout.screen.h));
    scaler.scale(image, layout, out.data(), layout.screen.w);
    return out;
}

int channel(std::uint32_t pixel, int shift)
{
    return int(pixel >> shift) & 0xFF;
}

TEST(FrameScaler, WholeMultiplesRepeatEachPixelExactly)
{
    // 320 x 200 in a 640 x 400 area is a pure doubling: no pixel is smoothed.
    const IndexedFrame image = patterned(320, 200);
    FrameLayout layout;
    layout.screen = {0, 0, 640, 400};
    layout.scaleX = layout.scaleY = 2;
    FrameScaler scaler;
    const auto out = scaled(scaler, image, layout);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x)
            ASSERT_EQ(out[std::size_t(y * 640 + x)], colourAt(image, x / 2, y / 2))
                << "at " << x << "," << y;
}

TEST(FrameScaler, OnlyTheRemainderIsSmoothed)
{
    // 320 x 200 to 640 x 480: columns double exactly; rows double, then 400
    // rows stretch to 480, so a row is either a copy of one source row or a
    // mix of two neighbouring ones, never anything else.
    const IndexedFrame image = patterned(320, 200);
    const FrameLayout layout = layoutFrame(320, 200, 640, 480);
    ASSERT_EQ(layout.scaleX, 2);
    ASSERT_EQ(layout.scaleY, 2);
    FrameScaler scaler;
    const auto out = scaled(scaler, image, layout);
    int copies = 0;
    int mixes = 0;
    for (int y = 0; y < 480; ++y) {
        // The enlargement's row centre nearest above this output row's centre.
        const double u = (y + 0.5) * 400 / 480 - 0.5;
        const int above = std::max(0, int(u)) / 2;
        const int below = std::min(int(u) + 1, 399) / 2;
        bool copy = true;
        for (int x = 0; x < 640; ++x) {
            const std::uint32_t p = out[std::size_t(y * 640 + x)];
            const std::uint32_t a = colourAt(image, x / 2, above);
            const std::uint32_t b = colourAt(image, x / 2, below);
            copy = copy && p == a;
            for (int shift : {0, 8, 16}) {
                const int lo = std::min(channel(a, shift), channel(b, shift));
                const int hi = std::max(channel(a, shift), channel(b, shift));
                ASSERT_GE(channel(p, shift), lo) << "at " << x << "," << y;
                ASSERT_LE(channel(p, shift), hi) << "at " << x << "," << y;
            }
            ASSERT_EQ(p >> 24, 0xFFu);
        }
        (copy ? copies : mixes) += 1;
    }
    EXPECT_GT(copies, 0);
    EXPECT_GT(mixes, 0);
}

TEST(ChangedSpans, RunFromTheFirstToTheLastPixelThatLooksDifferent)
{
    IndexedFrame before = patterned(320, 200);
    for (auto& index : before.pixels)
        index = index == 200 ? 201 : index; // colour 200 appears only where placed below
    IndexedFrame after = before;
    std::vector<ColumnSpan> spans;
    EXPECT_FALSE(findChangedSpans(after, before, spans));

    // Moved pixels, and a recoloured entry used at places of some rows: at
    // both ends of a row, either side of a moved pixel, astride eight pixels.
    const struct {
        int row;
        std::vector<int> moved, recoloured;
        ColumnSpan expected;
    } rows[] = {
        {10, {7}, {}, {7, 8}},
        {50, {}, {5, 100}, {5, 101}},
        {60, {}, {319}, {319, 320}},
        {70, {}, {0}, {0, 1}},
        {80, {40}, {3, 300}, {3, 301}},
        {90, {}, {15, 16}, {15, 17}},
    };
    for (const auto& r : rows) {
        for (const int x : r.moved)
            after.pixels[std::size_t(r.row * 320 + x)] ^= 1;
        for (const int x : r.recoloured)
            before.pixels[std::size_t(r.row * 320 + x)] = after.pixels[std::size_t(r.row * 320 + x)] = 200;
    }
    after.palette[200] ^= 0x010000;
    ASSERT_TRUE(findChangedSpans(after, before, spans));
    ASSERT_EQ(spans.size(), 200u);
    for (int y = 0; y < 200; ++y) {
        ColumnSpan expected;
        for (const auto& r : rows)
            expected = r.row == y ? r.expected : expected;
        EXPECT_EQ(spans[std::size_t(y)].first, expected.first) << "row " << y;
        EXPECT_EQ(spans[std::size_t(y)].end, expected.end) << "row " << y;
    }
}

TEST(FrameScaler, RedrawingChangedSpansMatchesAWholeDraw)
{
    struct Case {
        int frameWidth, frameHeight, outputWidth, outputHeight;
        int firstRow, endRow, firstColumn, endColumn;
    };
    const Case cases[] = {
        {320, 200, 640, 480, 0, 1, 0, 320},         // top row, mixed into its neighbour below
        {320, 200, 640, 480, 57, 58, 100, 101},     // one pixel inside the picture
        {320, 200, 640, 480, 120, 131, 0, 7},       // a block at the left edge
        {320, 200, 1280, 1024, 120, 200, 300, 320}, // to the bottom right, letterboxed window
        {320, 200, 960, 720, 33, 34, 150, 170},     // columns tripled
        {720, 400, 640, 480, 13, 29, 355, 370},     // text smoothed both ways
        {720, 400, 1920, 1080, 399, 400, 0, 720},   // the last row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameWidth << "x" << c.frameHeight << " in " << c.outputWidth << "x"
                                        << c.outputHeight << ", rows " << c.firstRow << "-" << c.endRow
                                        << ", columns " << c.firstColumn << "-" << c.endColumn);
        const FrameLayout layout = layoutFrame(c.frameWidth, c.frameHeight, c.outputWidth, c.outputHeight);
        const IndexedFrame before = patterned(c.frameWidth, c.frameHeight);
        IndexedFrame after = before;
        const IndexedFrame changed = patterned(c.frameWidth, c.frameHeight, 99);
        for (int y = c.firstRow; y < c.endRow; ++y)
            for (int x = c.firstColumn; x < c.endColumn; ++x)
                after.pixels[std::size_t(y * c.frameWidth + x)] = changed.pixels[std::size_t(y * c.frameWidth + x)];
        std::vector<ColumnSpan> spans;
        ASSERT_TRUE(findChangedSpans(after, before, spans));

        FrameScaler whole;
        const auto expected = scaled(whole, after, layout);
        // Drawn through the cache, and streamed to memory as into a window.
        PixelRect drawn;
        for (const bool stream : {false, true}) {
            FrameScaler partial;
            auto out = scaled(partial, before, layout);
            partial.streamOutput(stream);
            drawn = partial.scale(after, layout, out.data(), layout.screen.w, &spans);
            EXPECT_EQ(out, expected) << (stream ? "streamed" : "through the cache");
        }
        // Only around the change: the drawn rectangle is the part of the
        // screen area the changed pixels reach, give or take the smoothing.
        const double scaleX = double(layout.screen.w) / c.frameWidth;
        const double scaleY = double(layout.screen.h) / c.frameHeight;
        EXPECT_NEAR(drawn.x, c.firstColumn * scaleX, 2.0);
        EXPECT_NEAR(drawn.x + drawn.w, c.endColumn * scaleX, 2.0);
        EXPECT_NEAR(drawn.y, c.firstRow * scaleY, 2.0);
        EXPECT_NEAR(drawn.y + drawn.h, c.endRow * scaleY, 2.0);
    }
}

} // namespace
} // namespace retrace
