// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "display/display_state.h"
#include "display/presenter.h"

namespace retrace {
namespace {

// Sets Mode13h first, because that mode clears video memory, and only then fills it. Block mode
// keeps the memory it finds. Each byte gets i * 7 + (i >> 8), so neighbouring bytes differ and so
// do bytes 256 apart: byte 1 is 7, byte 256 is 1. A presenter reading from the wrong offset then
// shows up.
std::unique_ptr<DisplayState> graphicsDisplay(DisplayMode mode)
{
    auto d = std::make_unique<DisplayState>();
    setDisplayMode(*d, DisplayMode::Mode13h);
    if (mode == DisplayMode::BlockMode)
        setBlockMode(*d);
    for (int i = 0; i < VideoMemorySize; ++i)
        d->VideoMemory[std::size_t(i)] = std::uint8_t(i * 7 + (i >> 8));
    return d;
}

TEST(Dac, EveryByteTakesEffectAsItsLowSixBits)
{
    auto d = std::make_unique<DisplayState>();
    for (int v = 0; v < 256; ++v) {
        const std::uint8_t rgb[3] = {std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)};
        writeDac(*d, 9, rgb, 3);
        // Entry 9 begins at byte 27, three bytes per entry. Only the low six bits are kept, so v =
        // 200 is expected as 200 % 64 = 8.
        EXPECT_EQ(d->DacPalette[27], v % 64) << v;
    }
}

TEST(Dac, WriteWrapsAfterEntry255)
{
    auto d = std::make_unique<DisplayState>();
    const std::uint8_t bytes[6] = {1, 2, 3, 64, 127, 255};
    // Six bytes starting at entry 255 fill bytes 765..767, then wrap to entry 0. There 64 becomes
    // 0, and 127 and 255 both become 63.
    writeDac(*d, 255, bytes, 6);
    EXPECT_EQ(d->DacPalette[765], 1);
    EXPECT_EQ(d->DacPalette[767], 3);
    EXPECT_EQ(d->DacPalette[0], 0);
    EXPECT_EQ(d->DacPalette[1], 63);
    EXPECT_EQ(d->DacPalette[2], 63);
}

TEST(Dac, BlankUpperLeavesTheLowerHalf)
{
    auto d = std::make_unique<DisplayState>();
    d->DacPalette.fill(20);
    // Entry 128 begins at byte 384, so byte 383, the last byte of entry 127, keeps its 20.
    blankUpperDac(*d);
    EXPECT_EQ(d->DacPalette[383], 20);
    EXPECT_EQ(d->DacPalette[384], 0);
    EXPECT_EQ(d->DacPalette[767], 0);
    blankDac(*d);
    EXPECT_EQ(d->DacPalette[0], 0);
}

TEST(Modes, Mode13hClearsAllOfVideoMemoryAndTheStart)
{
    auto d = std::make_unique<DisplayState>();
    d->VideoMemory.fill(9);
    d->DisplayStart = 80;
    d->mode = DisplayMode::BlockMode;
    setDisplayMode(*d, DisplayMode::Mode13h);
    EXPECT_EQ(d->mode, DisplayMode::Mode13h);
    EXPECT_EQ(d->DisplayStart, 0);
    // Memory past the 64,000 visible bytes, up to VideoMemorySize, must be cleared as well.
    for (int i = 64000; i < VideoMemorySize; ++i)
        ASSERT_EQ(d->VideoMemory[std::size_t(i)], 0) << i;
    EXPECT_EQ(d->VideoMemory[0], 0);
}

TEST(Modes, TextModeBringsBackScreenFontColoursAndCursor)
{
    auto d = std::make_unique<DisplayState>();
    d->TextFont.fill(0xAA);
    setCursorShape(*d, 1, 0);
    setDisplayMode(*d, DisplayMode::TextMode3);
    EXPECT_EQ(d->mode, DisplayMode::TextMode3);
    EXPECT_EQ(d->TextScreen[0], 0x20);
    EXPECT_EQ(d->TextScreen[3999], 0x07);
    EXPECT_EQ(d->TextFont, StandardTextFont);
    EXPECT_EQ(d->cursor.first, 13);
    EXPECT_EQ(d->cursor.last, 14);
    EXPECT_EQ(d->cursor.row, 0);
    EXPECT_EQ(d->DacPalette[7 * 3], 42);  // light grey
    EXPECT_EQ(d->DacPalette[11 * 3 + 1], 63); // light cyan's green
}

TEST(Modes, BlockModeKeepsMemoryStartAndDac)
{
    auto d = graphicsDisplay(DisplayMode::Mode13h);
    d->DisplayStart = 80;
    d->DacPalette[5] = 33;
    const auto memory = d->VideoMemory;
    setBlockMode(*d);
    EXPECT_EQ(d->mode, DisplayMode::BlockMode);
    EXPECT_EQ(d->DisplayStart, 80);
    EXPECT_EQ(d->DacPalette[5], 33);
    EXPECT_EQ(d->VideoMemory, memory);
}

TEST(StandardFont, IsCodePage437)
{
    // Code DBh is the full block; code 41h, 'A', has an empty top line and a drawn middle.
    for (int line = 0; line < 16; ++line)
        EXPECT_EQ(StandardTextFont[0xDB * 16 + line], 0xFF) << line;
    EXPECT_EQ(StandardTextFont[0x41 * 16], 0);
    EXPECT_NE(StandardTextFont[0x41 * 16 + 8], 0);
}

// A display mode paired with the DisplayStart to present it from.
struct StartCase {
    DisplayMode mode;
    std::uint16_t start;
};

class PresenterStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(PresenterStart, ShowsMemoryFromTheStartWrappingIntoTheNextRow)
{
    const auto [mode, start] = GetParam();
    auto d = graphicsDisplay(mode);
    d->DisplayStart = start;
    std::vector<std::uint8_t> shown;
    presentIndexed(*d, shown);
    ASSERT_EQ(shown.size(), 64000u);
    for (int y = 0; y < ScreenHeight; ++y)
        for (int x = 0; x < ScreenWidth; ++x) {
            // In Mode13h the start counts units of four bytes across rows of 320. In block mode it
            // counts single bytes, each shown as a 4×4 block, 80 to a row. Both wrap at 65,536.
            const std::size_t byte = mode == DisplayMode::Mode13h
                                         ? std::size_t(4 * start + 320 * y + x) % 65536
                                         : std::size_t(start + 80 * (y / 4) + x / 4) % 65536;
            ASSERT_EQ(shown[std::size_t(y * 320 + x)], d->VideoMemory[byte]) << x << "," << y;
        }
}

// Covers start 0, an unaligned start of 2, and a whole row (80) in Mode13h, plus 2 and 80 in block
// mode.
INSTANTIATE_TEST_SUITE_P(Starts, PresenterStart,
                         ::testing::Values(StartCase{DisplayMode::Mode13h, 0}, StartCase{DisplayMode::Mode13h, 2},
                                           StartCase{DisplayMode::Mode13h, 80}, StartCase{DisplayMode::BlockMode, 2},
                                           StartCase{DisplayMode::BlockMode, 80}));

TEST(Presenter, StartTwoAndEightyPinnedPlaces)
{
    auto d = graphicsDisplay(DisplayMode::Mode13h);
    std::vector<std::uint8_t> shown;
    // Start 2 is byte 8. Pixel 312 then reads byte 8 + 312 = 320, the first byte of the next
    // memory row.
    d->DisplayStart = 2;
    presentIndexed(*d, shown);
    EXPECT_EQ(shown[0], d->VideoMemory[8]);
    EXPECT_EQ(shown[312], d->VideoMemory[320]);        // row 0 ends with memory row 1
    EXPECT_EQ(shown[63999], d->VideoMemory[64007]);    // last row ends with bytes 64,000..64,007
    // Start 80 is byte 320, so the last pixel reads byte 320 + 63,999 = 64,319.
    d->DisplayStart = 80;
    presentIndexed(*d, shown);
    EXPECT_EQ(shown[0], d->VideoMemory[320]);
    EXPECT_EQ(shown[63999], d->VideoMemory[64319]);
    // Block mode keeps DisplayStart at 80, now counting single bytes. Block row 49 at the bottom
    // starts at byte 80 + 80 × 49 = 4,000.
    setBlockMode(*d);
    presentIndexed(*d, shown);
    EXPECT_EQ(shown[0], d->VideoMemory[80]);           // top block row: bytes 80..159
    EXPECT_EQ(shown[63999], d->VideoMemory[4079]);     // bottom block row: bytes 4,000..4,079
}

TEST(Presenter, GraphicsColoursComeFromTheDac)
{
    auto d = graphicsDisplay(DisplayMode::Mode13h);
    d->VideoMemory[0] = 3;
    const std::uint8_t rgb[3] = {63, 21, 0};
    writeDac(*d, 3, rgb, 3);
    FrameImage img;
    presentFrame(*d, 0, img);
    ASSERT_EQ(img.width, 320);
    // The 6-bit values 63, 21 and 0 are scaled to 8 bits, giving FF, 55 and 00. They are packed
    // under an opaque alpha of FF.
    EXPECT_EQ(img.pixels[0], 0xFFFF5500u);
}

class TextPresenter : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts with the cursor hidden, so only the test that turns it on sees it.
        d = std::make_unique<DisplayState>(makeTextModeDisplay());
        setCursorShape(*d, 1, 0);
    }
    // Renders the whole frame at the given frame counter. Text mode is 80 cells of 9 pixels by 25
    // rows of 16 lines, so the frame is 720×400.
    std::uint32_t pixel(int x, int y, std::uint64_t frame = 0)
    {
        FrameImage img;
        presentFrame(*d, frame, img);
        EXPECT_EQ(img.width, 720);
        EXPECT_EQ(img.height, 400);
        return img.pixels[std::size_t(y * 720 + x)];
    }
    std::unique_ptr<DisplayState> d;
};

constexpr std::uint32_t Black = 0xFF000000u;
constexpr std::uint32_t Red = 0xFFAA0000u;
constexpr std::uint32_t LightCyan = 0xFF55FFFFu;
constexpr std::uint32_t LightGrey = 0xFFAAAAAAu;
constexpr std::uint32_t Yellow = 0xFFFFFF55u;
constexpr std::uint32_t Blue = 0xFF0000AAu;

TEST_F(TextPresenter, NinthColumnRepeatsOnlyForLineGraphics)
{
    d->TextScreen[0] = 0xC4; // horizontal line: dots reach the cell edge
    d->TextScreen[1] = 0x07;
    d->TextScreen[2] = 0xDB; // full block, a line-graphics code
    d->TextScreen[3] = 0x07;
    d->TextScreen[4] = 0xB2;
    d->TextScreen[5] = 0x07;
    // Finds the first line of C4h whose eighth dot, bit 0, is set. The ninth column at x = 8 must
    // copy that dot.
    int line = 0;
    while (!(d->TextFont[0xC4 * 16 + std::size_t(line)] & 1))
        ++line;
    EXPECT_EQ(pixel(8, line), LightGrey);
    EXPECT_EQ(pixel(9 + 8, 0), LightGrey);   // DBh repeats its eighth dot
    EXPECT_EQ(pixel(18 + 8, 0), Black);      // B2h does not
}

TEST_F(TextPresenter, BlinkingCellShowsForegroundThenOnlyBackground)
{
    d->TextScreen[0] = 0xDB;
    // Bit 7 sets blink, bits 4 to 6 give background 4, and the low nibble B is the foreground.
    d->TextScreen[1] = 0xCB; // blink, red background, light cyan foreground
    EXPECT_EQ(pixel(0, 0, 0), LightCyan);
    EXPECT_EQ(pixel(8, 0, 0), LightCyan);
    // Blinking alternates every TextBlinkFrames. In the second phase only the background shows,
    // and the third phase shows the foreground again.
    EXPECT_EQ(pixel(0, 0, TextBlinkFrames), Red);
    EXPECT_EQ(pixel(0, 0, 2 * TextBlinkFrames), LightCyan);
}

TEST_F(TextPresenter, CursorBlinksInItsCellsForegroundAndHidesWhenFirstLineIsAboveLast)
{
    setCursorPosition(*d, 2, 3);
    setCursorShape(*d, 13, 14);
    d->TextScreen[(2 * 80 + 3) * 2 + 1] = 0x1E; // yellow on blue
    EXPECT_EQ(pixel(3 * 9, 2 * 16 + 13, 0), Yellow);
    EXPECT_EQ(pixel(3 * 9 + 8, 2 * 16 + 14, 0), Yellow); // all nine columns
    EXPECT_EQ(pixel(3 * 9, 2 * 16 + 12, 0), Blue);
    EXPECT_EQ(pixel(3 * 9, 2 * 16 + 13, CursorBlinkFrames), Blue);
    d->TextScreen[(2 * 80 + 3) * 2 + 1] = 0x07;
    // With shape 1,0 no line of the cell may show the cursor.
    setCursorShape(*d, 1, 0);
    for (int line = 0; line < 16; ++line)
        EXPECT_EQ(pixel(3 * 9, 2 * 16 + line, 0), Black);
}

TEST_F(TextPresenter, LoadedFontChangesCharactersAlreadyOnScreen)
{
    d->TextScreen[0] = 'A';
    std::vector<std::uint8_t> font(4096, 0);
    font[0x41 * 16 + 5] = 0x80;
    loadTextFont(*d, font.data());
    EXPECT_EQ(pixel(0, 5), LightGrey);
    EXPECT_EQ(pixel(0, 6), Black);
}

} // namespace
} // namespace retrace
