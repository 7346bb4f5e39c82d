// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "shell/end_screen.h"

namespace retrace {
namespace {

// Writes each byte of codes into consecutive cells from (row, column). A cell is two bytes, the
// character code and then the attribute, so a string that passes the row's end carries on into the
// next row.
void putText(DisplayState& d, int row, int column, const std::string& codes, std::uint8_t attribute)
{
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const std::size_t cell = std::size_t(row * TextColumns + column) + i;
        d.TextScreen[2 * cell] = std::uint8_t(codes[i]);
        d.TextScreen[2 * cell + 1] = attribute;
    }
}

TEST(EndScreen, ShowsTheImageInTheStandardFontWithTheCursorOnRow23)
{
    auto d = std::make_unique<DisplayState>();
    setDisplayMode(*d, DisplayMode::Mode13h);
    d->TextFont.fill(0); // as the opening dissolve left it
    // A start line above the end line hides the cursor, as the font dissolve test reads it, so the
    // last check can see the mode set show it again.
    setCursorShape(*d, 1, 0);
    showEndScreen(*d);
    EXPECT_EQ(d->mode, DisplayMode::TextMode3);
    EXPECT_EQ(d->TextFont, StandardTextFont);
    // The screen is compared with the image from its seventeenth byte on; the image's first 16
    // bytes are not text cells.
    EXPECT_TRUE(std::equal(d->TextScreen.begin(), d->TextScreen.end(), EndScreenImage.begin() + 16));
    EXPECT_EQ(d->cursor.row, 23);
    EXPECT_EQ(d->cursor.column, 0);
    EXPECT_LE(d->cursor.first, d->cursor.last); // the mode set brought the cursor back
}

TEST(EndScreen, CodePageTableGivesTheAdaptersGlyphs)
{
    const std::pair<int, char32_t> glyphs[] = {
        {0x01, U'\u263A'}, {0x0D, U'\u266A'}, {0x1F, U'\u25BC'}, {0x41, U'A'},  {0x7F, U'\u2302'},
        {0x80, U'\u00C7'}, {0x9E, U'\u20A7'}, {0xB0, U'\u2591'}, {0xC9, U'\u2554'}, {0xDB, U'\u2588'},
        {0xE1, U'\u00DF'}, {0xE6, U'\u00B5'}, {0xF9, U'\u2219'}, {0xFA, U'\u00B7'}, {0xFE, U'\u25A0'},
    };
    for (const auto& [code, unicode] : glyphs)
        EXPECT_EQ(Cp437ToUnicode[std::size_t(code)], unicode) << code;
    // Every code from 1 to 255 looks different from every other.
    const std::set<char32_t> distinct(Cp437ToUnicode.begin() + 1, Cp437ToUnicode.end());
    // With code 0 left out, 255 distinct values means no two codes map to the same character.
    EXPECT_EQ(distinct.size(), 255u);
}

struct SmallScreen {
    std::unique_ptr<DisplayState> d = std::make_unique<DisplayState>(makeTextModeDisplay());
    SmallScreen()
    {
        putText(*d, 0, 0, "Hi \x01", 0x07);
        putText(*d, 1, 2, "\xC9\xCD", 0x1E);   // yellow on blue
        putText(*d, 1, 4, "!", 0xCF);          // blinking bright white on red
        putText(*d, 22, 0, "last", 0x02);
        putText(*d, 23, 0, "never printed", 0x07);
        putText(*d, 24, 0, "nor this", 0x07);
        putText(*d, 5, 0, "  ", 0x10);         // blue blanks: painted on a terminal only
    }
};

TEST(EndScreen, PlainTextHasRowsAboveTheCursorWithoutTrailingBlanks)
{
    SmallScreen s;
    // Only rows 0 to 22, those above the cursor's row 23, are printed. Row 1 starts with the two
    // blank cells before column 2, and 0xC9 and 0xCD become ╔ and ═. Row 5's blanks are dropped as
    // trailing blanks, giving 23 lines in all.
    std::string expected = "Hi \u263A\n  \u2554\u2550!\n\n\n\n\n";
    for (int row = 6; row < 22; ++row)
        expected += "\n";
    expected += "last\n";
    EXPECT_EQ(formatEndScreen(*s.d, false), expected);
}

TEST(EndScreen, TerminalOutputCarriesColoursAndBlink)
{
    SmallScreen s;
    const std::string out = formatEndScreen(*s.d, true);
    // Attributes map to colours by nibble and bit. 0xCF has blink bit 7, background 4 (41) and
    // foreground 15 (97). 0x1E gives 93 on 44, 0x07 gives 37 on 40, 0x02 gives 32 on 40 and 0x10
    // gives 30 on 44. A sequence is written wherever the attribute changes, and a reset ends each
    // non-empty line. Row 5's blue blanks are printed while rows 2 to 4 stay empty.
    std::string expected = "\x1b[0;37;40mHi \u263A\x1b[0m\n"
                           "\x1b[0;37;40m  \x1b[0;93;44m\u2554\u2550\x1b[0;97;41;5m!\x1b[0m\n"
                           "\n\n\n"
                           "\x1b[0;30;44m  \x1b[0m\n";
    for (int row = 6; row < 22; ++row)
        expected += "\n";
    expected += "\x1b[0;32;40mlast\x1b[0m\n";
    EXPECT_EQ(out, expected);
    // One newline per printed row, rows 0 to 22.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 23);
}

TEST(EndScreen, PrintWritesTheFormattedScreen)
{
    SmallScreen s;
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    printEndScreen(*s.d, f, true);
    // The file position must go back to the start before the written bytes can be read.
    std::rewind(f);
    std::string written;
    for (int c; (c = std::fgetc(f)) != EOF;)
        written += char(c);
    std::fclose(f);
    // Printing must give exactly the bytes that formatting gives, colour sequences included.
    EXPECT_EQ(written, formatEndScreen(*s.d, true));
}

} // namespace
} // namespace retrace
