// SPDX-License-Identifier: GPL-2.0-or-later
#include "web/web_console.h"

#include <cstdlib>
#include <cstring>

#include "shell/end_screen.h"

namespace retrace {

// When open_memstream fails, file_ is null: file() then falls back to stdout and text() returns an
// empty string.
ConsoleText::ConsoleText() : file_(open_memstream(&buffer_, &size_)) {}

ConsoleText::~ConsoleText()
{
    if (file_)
        std::fclose(file_);
    std::free(buffer_);
}

std::string ConsoleText::text()
{
    if (!file_)
        return {};
    // The flush is needed so that buffer_ and size_ reflect everything written so far.
    std::fflush(file_);
    return std::string(buffer_, size_);
}

namespace {

constexpr std::uint8_t ConsoleAttribute = 0x07; // light grey on black

void scrollUp(DisplayState& d)
{
    constexpr std::size_t RowBytes = TextColumns * 2;
    // Each cell is two bytes, the character and then its attribute; rows 1 to the last move up by
    // one, and the freed bottom row is blanked.
    std::memmove(d.TextScreen.data(), d.TextScreen.data() + RowBytes, RowBytes * (TextRows - 1));
    for (std::size_t i = RowBytes * (TextRows - 1); i < std::size_t(TextScreenSize); i += 2) {
        d.TextScreen[i] = ' ';
        d.TextScreen[i + 1] = ConsoleAttribute;
    }
}

} // namespace

void printToTextScreen(DisplayState& d, const std::string& text)
{
    int row = d.cursor.row;
    int column = d.cursor.column;
    auto lineFeed = [&] {
        // A line feed on the bottom row scrolls the screen and keeps the cursor on that row.
        if (++row == TextRows) {
            scrollUp(d);
            row = TextRows - 1;
        }
    };
    for (const char c : text) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            lineFeed();
        } else if (c != '\a') {
            // Index of the cell's character byte; the attribute byte follows it.
            const std::size_t cell = std::size_t(row * TextColumns + column) * 2;
            d.TextScreen[cell] = std::uint8_t(c);
            d.TextScreen[cell + 1] = ConsoleAttribute;
            // Writing into the last column wraps to the start of the next line, scrolling if
            // needed.
            if (++column == TextColumns) {
                column = 0;
                lineFeed();
            }
        }
    }
    // The cursor is set only once, after the whole text is written.
    setCursorPosition(d, std::uint8_t(row), std::uint8_t(column));
}

std::string textScreenLines(const DisplayState& d)
{
    std::string out;
    for (int row = 0; row < TextRows; ++row) {
        int end = TextColumns;
        auto at = [&](int column) {
            const std::uint8_t c = d.TextScreen[std::size_t(row * TextColumns + column) * 2];
            return c == 0 ? std::uint8_t(' ') : c; // an empty cell shows as a blank
        };
        // Trailing blanks are trimmed, so an all-blank row gives just a newline.
        while (end > 0 && at(end - 1) == ' ')
            --end;
        for (int column = 0; column < end; ++column)
            appendUtf8(out, Cp437ToUnicode[at(column)]);
        out += '\n';
    }
    return out;
}

} // namespace retrace
