// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "show/picture_scenes.h"
#include "show/scenes.h"
#include "test_support.h"

namespace retrace {
namespace {

using Palette = std::array<std::uint8_t, DacSize>;

bool allZero(const Palette& p)
{
    return std::all_of(p.begin(), p.end(), [](std::uint8_t v) { return v == 0; });
}

// A key pressed right after boundary `keyAt` (0: never).
class KeyAt final : public FrameSink {
public:
    KeyAt(KeyBuffer& keys, std::uint64_t at) : keys_(keys), at_(at) {}
    void onFrameBoundary(std::uint64_t boundary, const DisplayState&) override
    {
        if (boundary == at_)
            keys_.pushKey(0x1C0D);
    }

private:
    KeyBuffer& keys_;
    std::uint64_t at_;
};

struct PictureRig {
    VirtualClock clock;
    testing::DacRecorder rec;
    KeyBuffer keys;
    std::unique_ptr<Intro> in = std::make_unique<Intro>();
    explicit PictureRig(const Palette& palette)
    {
        clock.addSink(&rec);
        in->display.clock = &clock;
        in->keyboard = &keys;
        setDisplayMode(in->display.state, DisplayMode::Mode13h);
        blankDac(in->display.state);
        in->display.palette.PaletteBuffer = palette;
    }
    const Palette& shown(std::uint64_t boundary) const { return rec.dacs[boundary - 1]; }
};

// Largest 63, with zeros, and entries distinct enough to follow a rotation.
Palette testPalette()
{
    Palette p{};
    for (int i = 0; i < DacSize; ++i)
        p[std::size_t(i)] = std::uint8_t((i * 5 + i / 3) % 64);
    p[0] = 63;
    p[1] = 0;
    return p;
}

TEST(FlashPicture, FivePhasesFromWhiteToThePictureAndOutThroughWhite)
{
    const Palette picture = testPalette();
    PictureRig r(picture);
    testing::play(r.in->display, flashPicture(*r.in));
    // 64 up to white, 64 down to the picture, 160 held, 64 up to white, 64 to black.
    ASSERT_EQ(r.clock.boundaries(), 64u + 64 + 160 + 64 + 64);
    Palette white;
    white.fill(63);
    EXPECT_EQ(r.shown(64), white);
    EXPECT_NE(r.shown(63), white);
    EXPECT_EQ(r.shown(128), picture);
    EXPECT_EQ(r.shown(128 + 160), picture);
    EXPECT_EQ(r.shown(128 + 160 + 64), white);
    // Through step 2 a byte of 63 stays 63 and a byte of 0 falls all the way.
    for (std::uint64_t b = 65; b <= 128; ++b) {
        EXPECT_EQ(r.shown(b)[0], 63);
        EXPECT_EQ(r.shown(b)[1], 63 - (b - 65)) << b;
    }
    EXPECT_TRUE(allZero(r.in->display.state.DacPalette));
    EXPECT_TRUE(allZero(r.in->display.palette.ShadowPalette));
}

TEST(CyclePicture, RotatePaletteMovesEntriesOneToTheLeftAroundARingOf255)
{
    Palette p{};
    for (int i = 0; i < DacSize; ++i)
        p[std::size_t(i)] = std::uint8_t(i);
    const Palette before = p;
    rotatePalette(p);
    EXPECT_TRUE(std::equal(p.begin(), p.begin() + 3, before.begin())); // entry 0 stays
    EXPECT_TRUE(std::equal(p.begin() + 3, p.begin() + 6, before.begin() + 6)); // 1 takes 2
    EXPECT_TRUE(std::equal(p.end() - 3, p.end(), before.begin() + 3));   // 255 takes 1
}

TEST(CyclePicture, FourHundredRotationsLeaveThePaletteTurned145Places)
{
    const Palette picture = testPalette();
    PictureRig r(picture);
    testing::play(r.in->display, cyclePicture(*r.in));
    ASSERT_EQ(r.clock.boundaries(), 64u + 400 + 64);
    EXPECT_EQ(r.shown(64), picture);
    Palette once = picture;
    rotatePalette(once);
    // The fade's last write shows at 65; from 66 on each boundary is one rotation further.
    EXPECT_EQ(r.shown(65), picture);
    EXPECT_EQ(r.shown(66), once);
    const Palette& after = r.in->display.palette.PaletteBuffer;
    for (int e = 0; e < 256; ++e) {
        const int from = e == 0 ? 0 : 1 + (e - 1 + 145) % 255;
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(after[std::size_t(3 * e + c)], picture[std::size_t(3 * from + c)]) << e;
    }
    EXPECT_TRUE(allZero(r.in->display.state.DacPalette));
}

TEST(ClosingPulse, KeyIsTestedOnlyAfterAWholePulseOf96Frames)
{
    struct Case {
        std::uint64_t keyAt; // 0: pressed before the scene
        std::uint64_t frames;
    };
    // 64 to fade in, 96 a pulse, 64 to fade out.
    const Case cases[] = {
        {0, 64 + 96 + 64},
        {100, 64 + 96 + 64},     // in the middle of the first pulse
        {160, 64 + 96 + 64},     // at the last boundary before the first key test
        {161, 64 + 96 * 2 + 64}, // just after it: one more pulse
    };
    for (const Case& c : cases) {
        const Palette picture = testPalette();
        PictureRig r(picture);
        KeyAt key(r.keys, c.keyAt);
        r.clock.addSink(&key);
        if (c.keyAt == 0) {
            r.keys.pushKey(0x1C0D);
        }
        r.in->show.dataFile.handle = std::tmpfile();
        testing::play(r.in->display, closingPulse(*r.in));
        EXPECT_EQ(r.clock.boundaries(), c.frames) << c.keyAt;
        EXPECT_FALSE(r.keys.keyWaiting());
        EXPECT_EQ(r.in->show.dataFile.handle, nullptr);
        EXPECT_TRUE(allZero(r.in->display.state.DacPalette));
        EXPECT_TRUE(allZero(r.in->display.palette.ShadowPalette));
    }
}

TEST(ClosingPulse, OnlyTheFirstThirteenEntriesThrob)
{
    const Palette picture = testPalette();
    PictureRig r(picture);
    r.keys.pushKey(0x1C0D);
    testing::play(r.in->display, closingPulse(*r.in));
    for (std::uint64_t b = 64; b <= 161; ++b)
        ASSERT_TRUE(std::equal(r.shown(b).begin() + 39, r.shown(b).end(), picture.begin() + 39)) << b;
    // Down one unit a frame, black from boundary 128; up two a frame, whole again at 161.
    EXPECT_EQ(r.shown(65)[0], 63);
    EXPECT_EQ(r.shown(66)[0], 62);
    EXPECT_TRUE(std::all_of(r.shown(128).begin(), r.shown(128).begin() + 39, [](std::uint8_t v) { return v == 0; }));
    EXPECT_EQ(r.shown(129)[0], 0);
    EXPECT_EQ(r.shown(130)[0], 2);
    EXPECT_EQ(r.shown(160)[0], 62);
    EXPECT_TRUE(std::equal(r.shown(161).begin(), r.shown(161).begin() + 39, picture.begin()));
}

} // namespace
} // namespace retrace
