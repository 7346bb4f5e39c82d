// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "show/block_scroller.h"
#include "show/scenes.h"
#include "test_support.h"

namespace retrace {
namespace {

// Row 50 is included so the tests can check that the scroller leaves it zero.
constexpr int RowsUsed = 51; // memory block rows 0..50
using BlockRows = std::array<std::uint8_t, BlockColumns * RowsUsed>;

class BlockRecorder final : public FrameSink {
public:
    // At each boundary the recorder copies the first 51 x 80 bytes of video memory and the display
    // start. Entry i is the memory after i frames of work.
    void onFrameBoundary(std::uint64_t, const DisplayState& shown) override
    {
        BlockRows rows;
        std::copy_n(shown.VideoMemory.begin(), rows.size(), rows.begin());
        frames.push_back(rows);
        starts.push_back(shown.DisplayStart);
    }
    std::vector<BlockRows> frames;
    std::vector<std::uint16_t> starts;
};

// Never 0, and differing from column to column, so every move shows.
std::uint8_t sourceBlock(int row, int column) { return std::uint8_t(1 + (row * 80 + column) % 250); }

struct ScrollerRun {
    VirtualClock clock;
    BlockRecorder recorder;
    std::unique_ptr<Intro> in = std::make_unique<Intro>();
    ScrollerRun()
    {
        clock.addSink(&recorder);
        in->display.clock = &clock;
        DisplayState& s = in->display.state;
        setDisplayMode(s, DisplayMode::Mode13h);
        setDisplayStart(s, 80);
        setBlockMode(s);
        // The whole memory is filled with 0x5A before clearBlockMemory zeroes only the first 8000
        // bytes. Byte 8000 therefore keeps 0x5A, a marker showing whether the scroller wrote past
        // its rows.
        s.VideoMemory.fill(0x5A);
        clearBlockMemory(*in);
        // The work buffer's 50 rows of 80 blocks are the picture that scrolls in.
        for (int r = 0; r < 50; ++r)
            for (int c = 0; c < 80; ++c)
                in->show.WorkBuffer[std::size_t(80 * r + c)] = sourceBlock(r, c);
        testing::play(in->display, blockScroller(*in));
        // The final memory is copied because the recorder holds only the 386 boundaries, indices
        // 0..385. The state after the last frame comes after them.
        std::copy_n(s.VideoMemory.begin(), last.size(), last.begin());
    }
    BlockRows last{};
    // The memory as shown at the boundary after `framesDone` frames of work.
    const BlockRows& after(int framesDone) const
    {
        // The run is 50 frames of entry, 256 of hold and 80 of shear. After 386 frames, only the
        // final copy holds the memory.
        return framesDone == 50 + 256 + 80 ? last : recorder.frames[std::size_t(framesDone)];
    }
};

std::uint8_t block(const BlockRows& rows, int row, int column) { return rows[std::size_t(80 * row + column)]; }

TEST(BlockMemory, ClearCoversRows0To99Only)
{
    auto in = std::make_unique<Intro>();
    in->display.state.VideoMemory.fill(9);
    clearBlockMemory(*in);
    // The first 8000 bytes must be zero and byte 8000 untouched.
    EXPECT_TRUE(std::all_of(in->display.state.VideoMemory.begin(), in->display.state.VideoMemory.begin() + 8000,
                            [](std::uint8_t v) { return v == 0; }));
    EXPECT_EQ(in->display.state.VideoMemory[8000], 9);
}

TEST(BlockScroller, Lasts386FramesAtStart80AndRow50StaysZero)
{
    ScrollerRun run;
    EXPECT_EQ(run.clock.boundaries(), 386u);
    for (std::size_t b = 0; b < run.recorder.frames.size(); ++b) {
        ASSERT_EQ(run.recorder.starts[b], 80);
        for (int c = 0; c < 80; ++c)
            ASSERT_EQ(block(run.recorder.frames[b], 50, c), 0) << "boundary " << b + 1;
    }
    EXPECT_EQ(run.in->display.state.VideoMemory[8000], 0x5A);
}

TEST(BlockScroller, PictureEntersOnRow49OneRowAFrame)
{
    ScrollerRun run;
    // After 10 frames, row 49 holds source row 9 and row 40 holds source row 0. Row 39 and the
    // rows above it are still 0.
    for (int f : {0, 1, 10, 49, 50}) {
        const BlockRows& m = run.after(f);
        for (int row = 0; row < 50; ++row) {
            // After f frames row 49 - j holds source row f - 1 - j; rows above are still 0.
            const int source = f - 1 - (49 - row);
            for (int c = 0; c < 80; ++c)
                ASSERT_EQ(block(m, row, c), source >= 0 ? sourceBlock(source, c) : 0)
                    << "after " << f << " frames, row " << row << " column " << c;
        }
    }
    // The hold changes nothing.
    EXPECT_EQ(run.after(50 + 256), run.after(50));
}

TEST(BlockScroller, StripsShearByTheirStepsAndOtherRowsStayStill)
{
    ScrollerRun run;
    // This is the picture as it stands after entry and hold, before the first shear frame.
    const BlockRows& before = run.after(306);
    for (int f : {1, 20, 39, 78, 80}) {
        const BlockRows& m = run.after(306 + f);
        std::array<bool, RowsUsed> moving{};
        for (const ShearStrip& strip : ShearStrips)
            for (int row = strip.first; row < strip.first + 5; ++row) {
                moving[std::size_t(row)] = true;
                // A right strip keeps column 0 and takes column i from i - k, clamped at 1. A left
                // strip takes it from i + k, clamped at 79. For a two-step right strip at frame
                // 20, k is 40: column 50 shows old column 10 and column 30 shows old column 1.
                const int k = strip.steps * f;
                for (int i = 0; i < 80; ++i) {
                    const int old = strip.right ? (i == 0 ? 0 : std::max(1, i - k)) : std::min(79, i + k);
                    ASSERT_EQ(block(m, row, i), block(before, row, old))
                        << "shear frame " << f << " row " << row << " column " << i;
                }
            }
        // Every row outside the strips must match `before` exactly.
        for (int row = 0; row < RowsUsed; ++row) {
            if (moving[std::size_t(row)])
                continue;
            for (int i = 0; i < 80; ++i)
                ASSERT_EQ(block(m, row, i), block(before, row, i)) << "row " << row;
        }
    }
    // Strips in order: 7 right 1, 15 left 1, 21 right 2, 27 left 2, 33 right 3, 39 left 3.
    const int firsts[] = {7, 15, 21, 27, 33, 39};
    for (int s = 0; s < 6; ++s) {
        EXPECT_EQ(ShearStrips[s].first, firsts[s]);
        EXPECT_EQ(ShearStrips[s].right, s % 2 == 0);
        EXPECT_EQ(ShearStrips[s].steps, s / 2 + 1);
    }
}

TEST(BlockScroller, AfterTheShearEveryStripHasRunOutOfPicture)
{
    ScrollerRun run;
    const BlockRows& before = run.after(306);
    // By frame 80, k is at least 80 for every strip. Right strips are left as column 0 followed by
    // repeats of old column 1, and left strips as all old column 79. The rows checked are the
    // first and last rows of several strips.
    const BlockRows& end = run.after(386);
    for (int row : {7, 11, 21, 33, 37})
        for (int i = 0; i < 80; ++i)
            EXPECT_EQ(block(end, row, i), block(before, row, i == 0 ? 0 : 1)) << row << "," << i;
    for (int row : {15, 19, 27, 39, 43})
        for (int i = 0; i < 80; ++i)
            EXPECT_EQ(block(end, row, i), block(before, row, 79)) << row << "," << i;
}

TEST(Shear, SingleStepsRepeatTheEdgeColumn)
{
    auto in = std::make_unique<Intro>();
    std::uint8_t* m = in->display.state.VideoMemory.data();
    for (int i = 0; i < 80 * 10; ++i)
        m[i] = std::uint8_t(i % 80 + 100);
    // shearRight(*in, 0) and shearLeft(*in, 5) each shift five rows by one block. A right shear
    // keeps column 0 and repeats column 1. A left shear repeats column 79. Row 10 must stay zero
    // because neither shear touches it.
    shearRight(*in, 0);
    shearLeft(*in, 5);
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(m[80 * row + 0], 100);
        EXPECT_EQ(m[80 * row + 1], 101);
        EXPECT_EQ(m[80 * row + 2], 101);
        EXPECT_EQ(m[80 * row + 79], 178);
    }
    for (int row = 5; row < 10; ++row) {
        EXPECT_EQ(m[80 * row + 0], 101);
        EXPECT_EQ(m[80 * row + 77], 178);
        EXPECT_EQ(m[80 * row + 78], 179);
        EXPECT_EQ(m[80 * row + 79], 179);
    }
    EXPECT_EQ(m[80 * 10], 0);
}

} // namespace
} // namespace retrace
