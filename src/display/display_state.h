// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The display adapter as the intro uses it: three modes over one 64 KiB video
// memory, a display start, the 256-entry DAC, and the text mode's screen,
// font and cursor. Values are kept as the hardware holds them (6-bit DAC
// components); output colours are derived only when a frame is presented.
#include <array>
#include <cstdint>

namespace retrace {

enum class DisplayMode : std::uint8_t { TextMode3, Mode13h, BlockMode };

constexpr int VideoMemorySize = 65'536;
constexpr int ScreenWidth = 320;   // Mode13h pixels per row, also the row pitch
constexpr int ScreenHeight = 200;
constexpr int BlockColumns = 80;   // BlockMode: blocks of 4x4 pixels, one byte each
constexpr int BlockRows = 50;
constexpr int TextColumns = 80;
constexpr int TextRows = 25;
constexpr int TextScreenSize = TextColumns * TextRows * 2; // character, attribute
constexpr int GlyphHeight = 16;
constexpr int TextFontSize = 256 * GlyphHeight;
constexpr int DacSize = 256 * 3;

struct TextCursor {
    std::uint8_t row = 0;
    std::uint8_t column = 0;
    std::uint8_t first = 13; // scan lines of the cell; first > last hides the cursor
    std::uint8_t last = 14;
};

struct DisplayState {
    DisplayMode mode = DisplayMode::TextMode3;
    std::array<std::uint8_t, VideoMemorySize> VideoMemory{};
    std::uint16_t DisplayStart = 0; // in 4-pixel units in both graphics modes
    std::array<std::uint8_t, DacSize> DacPalette{}; // R, G, B per entry, 0..63
    std::array<std::uint8_t, TextScreenSize> TextScreen{};
    std::array<std::uint8_t, TextFontSize> TextFont{};
    TextCursor cursor{};
};

// The 16 colours of the text mode, 6-bit R, G, B, as the adapter sets them.
extern const std::array<std::uint8_t, 48> TextModeColours;

// The adapter's standard 8x16 code page 437 character set.
extern const std::array<std::uint8_t, TextFontSize> StandardTextFont;

// Mode sets and registers. Every address into VideoMemory wraps at 65,536.
void setDisplayMode(DisplayState& d, DisplayMode mode); // Mode13h or TextMode3
void setBlockMode(DisplayState& d);
void setDisplayStart(DisplayState& d, std::uint8_t start);
void writeDac(DisplayState& d, std::uint8_t first, const std::uint8_t* bytes, int count);
void blankDac(DisplayState& d);
void blankUpperDac(DisplayState& d);
void loadTextFont(DisplayState& d, const std::uint8_t* table); // 4,096 bytes
void setCursorShape(DisplayState& d, std::uint8_t first, std::uint8_t last);
void setCursorPosition(DisplayState& d, std::uint8_t row, std::uint8_t column);

// The display as the text mode leaves it at power-up: blank screen, standard
// font, text colours, underline cursor at the top left.
DisplayState makeTextModeDisplay();

} // namespace retrace
