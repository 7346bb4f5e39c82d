// SPDX-License-Identifier: GPL-2.0-or-later
#include "display/display_state.h"

#include <algorithm>

namespace retrace {

const std::array<std::uint8_t, 48> TextModeColours = {
    0, 0, 0,    0, 0, 42,   0, 42, 0,   0, 42, 42,   42, 0, 0,   42, 0, 42,   42, 21, 0,   42, 42, 42,
    21, 21, 21, 21, 21, 63, 21, 63, 21, 21, 63, 63, 63, 21, 21, 63, 21, 63, 63, 63, 21, 63, 63, 63,
};

void setDisplayMode(DisplayState& d, DisplayMode mode)
{
    d.DisplayStart = 0;
    if (mode == DisplayMode::TextMode3) {
        d.mode = DisplayMode::TextMode3;
        for (int i = 0; i < TextScreenSize; i += 2) {
            d.TextScreen[std::size_t(i)] = 0x20;
            d.TextScreen[std::size_t(i) + 1] = 0x07;
        }
        d.TextFont = StandardTextFont;
        d.DacPalette.fill(0);
        std::copy(TextModeColours.begin(), TextModeColours.end(), d.DacPalette.begin());
        d.cursor = TextCursor{};
        return;
    }
    // Mode 13h; the standard 256-colour palette is never shown (the intro
    // blanks the DAC before the next boundary), so black stands in for it.
    d.mode = DisplayMode::Mode13h;
    d.VideoMemory.fill(0);
    d.DacPalette.fill(0);
}

void setBlockMode(DisplayState& d)
{
    // Chain-4 off, all planes written, byte addressing and 8 scan lines a row:
    // 80 x 50 blocks over the same memory, start and DAC untouched.
    d.mode = DisplayMode::BlockMode;
}

void setDisplayStart(DisplayState& d, std::uint8_t start)
{
    // Only the low start-address register is written; the high one stays 0.
    d.DisplayStart = start;
}

void writeDac(DisplayState& d, std::uint8_t first, const std::uint8_t* bytes, int count)
{
    // Entries wrap after 255; only the low six bits of each byte reach the DAC.
    std::size_t at = std::size_t(first) * 3;
    for (int i = 0; i < count; ++i) {
        d.DacPalette[at] = bytes[i] & 0x3F;
        at = (at + 1) % DacSize;
    }
}

void blankDac(DisplayState& d)
{
    d.DacPalette.fill(0);
}

void blankUpperDac(DisplayState& d)
{
    std::fill(d.DacPalette.begin() + 384, d.DacPalette.end(), std::uint8_t{0});
}

void loadTextFont(DisplayState& d, const std::uint8_t* table)
{
    std::copy(table, table + TextFontSize, d.TextFont.begin());
}

void setCursorShape(DisplayState& d, std::uint8_t first, std::uint8_t last)
{
    d.cursor.first = first & 0x1F;
    d.cursor.last = last & 0x1F;
}

void setCursorPosition(DisplayState& d, std::uint8_t row, std::uint8_t column)
{
    d.cursor.row = row;
    d.cursor.column = column;
}

DisplayState makeTextModeDisplay()
{
    DisplayState d{};
    setDisplayMode(d, DisplayMode::TextMode3);
    return d;
}

} // namespace retrace
