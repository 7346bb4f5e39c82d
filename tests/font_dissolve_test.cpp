// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "show/scenes.h"
#include "test_support.h"

namespace retrace {
namespace {

// Keeps the font, and whether the cursor is hidden (start line after end line), at every frame
// boundary the clock passes.
class FontRecorder final : public FrameSink {
public:
    void onFrameBoundary(std::uint64_t, const DisplayState& s) override
    {
        fonts.push_back(s.TextFont);
        cursorHidden.push_back(s.cursor.first > s.cursor.last);
    }
    std::vector<std::array<std::uint8_t, TextFontSize>> fonts;
    std::vector<bool> cursorHidden;
};

// Load k: the buffer from its second byte, shifted k dots left, a 0 at the end.
std::array<std::uint8_t, TextFontSize> expectedLoad(const std::array<std::uint8_t, WorkBufferSize>& chunk, int k)
{
    std::array<std::uint8_t, TextFontSize> f{};
    // Stops one byte short, so the last byte stays 0. The byte is shifted as an int and the cast
    // drops the bits pushed past bit 7, so at k = 8 every byte is 0.
    for (int i = 0; i + 1 < TextFontSize; ++i)
        f[std::size_t(i)] = std::uint8_t(chunk[std::size_t(i) + 1] << k);
    return f;
}

TEST(FontDissolve, NineLoadsTwoFramesApartEachOneDotFurtherLeft)
{
    VirtualClock clock;
    FontRecorder rec;
    clock.addSink(&rec);
    auto in = std::make_unique<Intro>();
    in->display.clock = &clock;
    in->display.state = makeTextModeDisplay();
    // A character in the first cell lets the final check show that the dissolve leaves the screen
    // text as it was.
    in->display.state.TextScreen[0] = 'A';
    const auto screen = in->display.state.TextScreen;
    std::array<std::uint8_t, WorkBufferSize> chunk{};
    for (int i = 0; i < WorkBufferSize; ++i)
        chunk[std::size_t(i)] = std::uint8_t(0xFF - i * 13);
    in->show.WorkBuffer = chunk;

    testing::play(in->display, fontDissolve(*in));

    // The recording holds two boundaries with the standard font, then loads 0 to 7 for two
    // boundaries each. Load 8 comes after the last boundary and is seen only in the final state.
    ASSERT_EQ(rec.fonts.size(), 18u);
    EXPECT_EQ(rec.fonts[0], StandardTextFont);
    EXPECT_EQ(rec.fonts[1], StandardTextFont);
    // Load k is made right after boundary 2k + 2 and shows from the next one.
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(rec.fonts[std::size_t(2 * k + 2)], expectedLoad(chunk, k)) << "load " << k;
        EXPECT_EQ(rec.fonts[std::size_t(2 * k + 3)], expectedLoad(chunk, k)) << "load " << k;
    }
    EXPECT_EQ(in->display.state.TextFont, expectedLoad(chunk, 8));
    // Glyph c line 15 is the next glyph's line 0; the last byte is the added 0.
    EXPECT_EQ(rec.fonts[2][16 * 'A' + 15], chunk[16 * ('A' + 1)]);
    EXPECT_EQ(rec.fonts[2][TextFontSize - 1], 0);
    EXPECT_TRUE(std::all_of(in->display.state.TextFont.begin(), in->display.state.TextFont.end(),
                            [](std::uint8_t b) { return b == 0; }));
    // The dissolve leaves the work buffer zeroed.
    EXPECT_TRUE(std::all_of(in->show.WorkBuffer.begin(), in->show.WorkBuffer.end(),
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(rec.cursorHidden.begin(), rec.cursorHidden.end(), [](bool h) { return h; }));
    EXPECT_EQ(in->display.state.TextScreen, screen);
    EXPECT_EQ(in->display.state.mode, DisplayMode::TextMode3);
}

} // namespace
} // namespace retrace
