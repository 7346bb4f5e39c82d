// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "shell/start_screen.h"

namespace retrace {
namespace {

// Reads one row back as text: each cell is two bytes with the character first, so row 1, column 2
// is byte 2 * (TextColumns + 2). Trailing spaces are cut; an all-blank row makes find_last_not_of
// return npos, and npos + 1 wraps to 0, giving an empty string.
std::string rowText(const DisplayState& d, int row)
{
    std::string s;
    for (int c = 0; c < TextColumns; ++c)
        s += char(d.TextScreen[std::size_t(2 * (row * TextColumns + c))]);
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

TEST(StartScreen, ShowsThePromptAndPutsTheCursorBelowIt)
{
    const auto d = std::make_unique<DisplayState>(makeStartScreen("/home/me/retrace", "retrace"));
    EXPECT_EQ(d->mode, DisplayMode::TextMode3);
    EXPECT_EQ(d->TextFont, StandardTextFont);
    EXPECT_EQ(rowText(*d, 0), "/home/me/retrace$ retrace");
    EXPECT_EQ(rowText(*d, 1), "");
    // Every cell's second byte must be 0x07; the streamed offset names the first cell that
    // differs.
    for (int i = 0; i < TextScreenSize; i += 2)
        ASSERT_EQ(d->TextScreen[std::size_t(i) + 1], 0x07) << i;
    EXPECT_EQ(d->cursor.row, 1);
    EXPECT_EQ(d->cursor.column, 0);
    EXPECT_LE(d->cursor.first, d->cursor.last);
}

TEST(StartScreen, LongPromptWrapsAndForeignLettersMapToTheFont)
{
    // 86 characters of folder fill the 80 columns of row 0 and leave 6 for row 1, where the
    // prompt's "$ " and the command follow.
    std::string dir(86, 'x');
    dir[0] = '/';
    const auto d = std::make_unique<DisplayState>(makeStartScreen(dir, "./r\xC3\xA9trace \xE2\x82\xAC"));
    EXPECT_EQ(rowText(*d, 0), dir.substr(0, 80));
    std::string wrapped(6, 'x');
    wrapped.append("$ ./r\x82trace ?"); // e acute is 0x82; there is no euro sign
    EXPECT_EQ(rowText(*d, 1), wrapped);
    EXPECT_EQ(d->cursor.row, 2);

    // 78 characters plus "$ " make exactly 80.
    const auto full = std::make_unique<DisplayState>(makeStartScreen(std::string(78, 'y'), ""));
    EXPECT_EQ(full->cursor.row, 1); // exactly one full row: the cursor goes to the next
}

} // namespace
} // namespace retrace
