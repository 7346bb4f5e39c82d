// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The credits screen left on the display when the intro ends, and its copy
// printed to the terminal the program was started from.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "display/display_state.h"

namespace retrace {

constexpr int EndScreenHeaderSize = 16;
constexpr int EndScreenImageSize = EndScreenHeaderSize + TextScreenSize;
constexpr std::uint8_t EndScreenCursorRow = 23;

// A 16-byte label, then 25 rows of 80 cells: character, attribute.
extern const std::array<std::uint8_t, EndScreenImageSize> EndScreenImage;

// What each code of the adapter's character set looks like, as Unicode:
// code page 437 with its graphic glyphs for the control codes.
extern const std::array<char32_t, 256> Cp437ToUnicode;

// Appends `c` to `out` as UTF-8.
void appendUtf8(std::string& out, char32_t c);

// Text mode, the image copied over the whole screen, the cursor on row 23.
void showEndScreen(DisplayState& d);

// The text screen's rows above the cursor row, one line each, as UTF-8. For a
// terminal the colours and blink go along as ANSI escapes; otherwise plain
// text without trailing blanks. The shell's next prompt then comes where the
// cursor stands.
std::string formatEndScreen(const DisplayState& d, bool terminal);
void printEndScreen(const DisplayState& d, std::FILE* out, bool terminal);

} // namespace retrace
