// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "display/palette.h"
#include "test_support.h"

namespace retrace {
namespace {

using testing::ClockedDisplay;
using testing::play;

std::array<std::uint8_t, DacSize> paletteWithLargest(std::uint8_t largest)
{
    std::array<std::uint8_t, DacSize> p{};
    for (int i = 0; i < DacSize; ++i)
        p[std::size_t(i)] = std::uint8_t(i % (largest + 1));
    return p;
}

// Fade-in starts from a shadow cleared to zero, so a target whose largest value is 63 needs 63
// upward steps, plus the first frame that still shows the untouched DAC: 64 frames.
TEST(Fades, FadeInToFullPaletteTakes64FramesAndEndsOnTarget)
{
    ClockedDisplay c;
    Display& d = *c.display;
    d.state.DacPalette.fill(7); // what the DAC showed before
    d.palette.ShadowPalette.fill(50);
    const auto target = paletteWithLargest(63);
    play(d, fadeInFull(d, target.data()));
    EXPECT_EQ(c.frames(), 64u);
    EXPECT_EQ(d.state.DacPalette, target);
    // A whole-palette fade records the full count in LastPaletteCount.
    EXPECT_EQ(d.palette.LastPaletteCount, 768);
    // The first frame still shows the old DAC; clearing the shadow does not write it.
    EXPECT_EQ(c.recorder.dacs[0][0], 7);
    // The second shows 1 wherever the target is not 0.
    EXPECT_EQ(c.recorder.dacs[1][1], 1);
    // Entry 0 of the target is 0 % 64 = 0, so it stays at 0 while its neighbours climb.
    EXPECT_EQ(c.recorder.dacs[1][0], 0);
}

// With largest value 40, the fade takes 40 steps down to zero and one closing frame, giving 41.
TEST(Fades, FadeOutTakesOneFrameMoreThanTheLargestValue)
{
    ClockedDisplay c;
    const auto p = paletteWithLargest(40);
    writePalette(*c.display, p.data());
    play(*c.display, fadeOutFull(*c.display));
    EXPECT_EQ(c.frames(), 41u);
    EXPECT_TRUE(std::all_of(c.display->state.DacPalette.begin(), c.display->state.DacPalette.end(),
                            [](std::uint8_t v) { return v == 0; }));
}

TEST(Fades, WhiteFlashStartsFromTheShadowNotFromTheBlankedDac)
{
    ClockedDisplay c;
    Display& d = *c.display;
    const auto p = paletteWithLargest(63);
    writePalette(d, p.data());
    blankDac(d.state);
    // Count 3 and a null source are passed, but the whole-palette code still works over every
    // entry, as the count check below shows.
    play(d, runPaletteOp(d, FadeAllToWhite, 3, nullptr));
    // The largest distance is 63 (from the zeros): 63 steps and one unchanged frame.
    EXPECT_EQ(c.frames(), 64u);
    EXPECT_EQ(c.recorder.dacs[0][1], 0); // the blanked DAC shows until the first write
    EXPECT_EQ(c.recorder.dacs[1][1], 2); // then shadow 1 goes on from 1 to 2
    EXPECT_EQ(d.palette.LastPaletteCount, 768);
}

TEST(SingleSteps, StepOnARangeAtItsTargetWritesOnceAndIsDone)
{
    ClockedDisplay c;
    Display& d = *c.display;
    // Start index 4 puts the written range at byte 4 * 3 = 12, so six bytes land at 12 through 17.
    d.palette.DacStartIndex = 4;
    const std::uint8_t target[6] = {1, 2, 3, 4, 5, 6};
    std::copy(target, target + 6, d.palette.ShadowPalette.begin());
    // The shadow already equals the target, so the one call writes it to the DAC, changes nothing,
    // and reports done.
    runPaletteOp(d, StepUpTo, 6, target);
    EXPECT_EQ(d.palette.DoneFlag, 1);
    EXPECT_EQ(d.state.DacPalette[12], 1);
    EXPECT_EQ(d.state.DacPalette[17], 6);
    // Single-step codes run in the caller's frame and do not advance the clock.
    EXPECT_EQ(c.frames(), 0u);
    EXPECT_EQ(d.palette.LastPaletteCount, 6);
}

TEST(SingleSteps, StepToBlackIsDoneOneCallAfterTheLastChange)
{
    ClockedDisplay c;
    Display& d = *c.display;
    d.palette.ShadowPalette[0] = 1;
    runPaletteOp(d, StepToBlack, 3, nullptr);
    // The first call changes 1 to 0 and so is not done; done is only reported by a call that
    // changes nothing.
    EXPECT_EQ(d.palette.DoneFlag, 0);
    EXPECT_EQ(d.palette.ShadowPalette[0], 0);
    runPaletteOp(d, StepToBlack, 3, nullptr);
    EXPECT_EQ(d.palette.DoneFlag, 1);
}

TEST(SingleSteps, UpwardStepGoesTheLongWayRoundThroughZero)
{
    ClockedDisplay c;
    Display& d = *c.display;
    d.palette.ShadowPalette[0] = 10;
    const std::uint8_t target[3] = {5, 0, 0};
    int calls = 0;
    do {
        runPaletteOp(d, StepUpTo, 3, target);
        ++calls;
        // The DAC receives each shadow byte masked to its low 6 bits, even while the shadow is
        // above 63.
        EXPECT_EQ(d.state.DacPalette[0], d.palette.ShadowPalette[0] & 63);
    } while (d.palette.DoneFlag == 0);
    // Stepping up from 10 to 5 wraps modulo 256: 256 - 10 + 5 = 251 increments.
    EXPECT_EQ(calls, 252); // 251 changing calls, then the one that finds it done
    EXPECT_EQ(d.palette.ShadowPalette[0], 5);
}

TEST(Loops, DownwardFadeToAHigherTargetWrapsThrough255)
{
    ClockedDisplay c;
    Display& d = *c.display;
    d.palette.ShadowPalette[0] = 3;
    const std::uint8_t target[3] = {10, 0, 0};
    play(d, runPaletteOp(d, FadeDownTo, 3, target));
    // 3 down to 0 is 3 steps, 0 to 255 is 1, and 255 down to 10 is 245, giving 249.
    EXPECT_EQ(c.frames(), 250u); // 249 steps and the closing frame
    EXPECT_EQ(d.palette.ShadowPalette[0], 10);
}

TEST(Loops, DirectWriteThenFadeOfOneEntryLeavesTheNext)
{
    ClockedDisplay c;
    Display& d = *c.display;
    // Start index 5 maps the six colours to DAC bytes 15 through 20.
    d.palette.DacStartIndex = 5;
    const std::uint8_t colours[6] = {30, 20, 10, 40, 41, 42};
    runPaletteOp(d, WriteDirect, 6, colours);
    EXPECT_EQ(d.state.DacPalette[15], 30);
    EXPECT_EQ(d.state.DacPalette[20], 42);
    EXPECT_TRUE(std::equal(colours, colours + 6, d.palette.ShadowPalette.begin()));
    EXPECT_EQ(c.frames(), 0u);
    // Count 3 fades only the first entry (bytes 15 to 17, largest 30): 30 steps plus the closing
    // frame.
    play(d, runPaletteOp(d, FadeDownToBlack, 3, nullptr));
    EXPECT_EQ(c.frames(), 31u);
    EXPECT_EQ(c.recorder.dacs[1][15], 29);
    EXPECT_EQ(d.state.DacPalette[15], 0);
    // Byte 18 belongs to the next entry and keeps its directly written value.
    EXPECT_EQ(d.state.DacPalette[18], 40);
}

TEST(Loops, FadeUpToWhiteOverAPartAndFadeUpFromBlackClearsTheWholeShadow)
{
    ClockedDisplay c;
    Display& d = *c.display;
    d.palette.ShadowPalette.fill(60);
    d.palette.DacStartIndex = 1;
    // Bytes 3 to 5 climb from 60 to 63: 3 steps and a closing frame.
    play(d, runPaletteOp(d, FadeUpToWhite, 3, nullptr));
    EXPECT_EQ(c.frames(), 4u);
    EXPECT_EQ(d.state.DacPalette[3], 63);
    EXPECT_EQ(d.palette.ShadowPalette[3], 60); // outside the count
    const std::uint8_t target[3] = {2, 0, 1};
    // The target's largest value is 2, so this fade adds 2 steps and a closing frame.
    play(d, runPaletteOp(d, FadeUpFromBlack, 3, target));
    EXPECT_EQ(c.frames(), 4u + 3u);
    EXPECT_EQ(d.palette.ShadowPalette[3], 0);
    EXPECT_EQ(d.state.DacPalette[3], 2);
}

TEST(Engine, WritePaletteKeepsTheStartIndexAndUnknownCodesDoNothing)
{
    ClockedDisplay c;
    Display& d = *c.display;
    d.palette.DacStartIndex = 128;
    // Preset to a non-default count so the unknown code below can be seen to leave it alone.
    d.palette.LastPaletteCount = 384;
    const auto p = paletteWithLargest(63);
    writePalette(d, p.data());
    EXPECT_EQ(d.palette.DacStartIndex, 128);
    EXPECT_EQ(d.state.DacPalette, p);
    // Code 11 matches no operation: no frames, no count update.
    runPaletteOp(d, 11, 768, p.data());
    EXPECT_EQ(d.palette.LastPaletteCount, 384);
    EXPECT_EQ(c.frames(), 0u);
}

TEST(Engine, WholePaletteOperationsResetTheStartIndex)
{
    // Each code runs on a fresh display so a reset by one cannot hide a failure in the next.
    for (int code : {FadeAllToWhite, FadeAllDownTo, StepAllUpTo, StepAllToBlack}) {
        ClockedDisplay c;
        Display& d = *c.display;
        d.palette.DacStartIndex = 128;
        // Values of at most 1 keep every fade down to a couple of frames.
        const auto p = paletteWithLargest(1);
        play(d, runPaletteOp(d, code, 3, p.data()));
        EXPECT_EQ(d.palette.DacStartIndex, 0) << code;
        EXPECT_EQ(d.palette.LastPaletteCount, 768) << code;
    }
}

} // namespace
} // namespace retrace
