// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/end_screen.h"

#include <string_view>

namespace retrace {

namespace {

// The end screen, written out as it appears: 25 rows of 80 characters, then
// 25 rows of 80 colour keys, one key per cell. Rows 23 and 24 stay blank for
// the prompt that follows the intro.
//
// Code page 437 symbols stand in the text as ASCII placeholders; `Symbols`
// gives the code page 437 byte each one becomes. No placeholder is used as
// itself.
struct Symbol {
    char placeholder;
    std::uint8_t code;
};
constexpr Symbol Symbols[] = {
    {'{', 0xC9},  // double top-left corner
    {'}', 0xBB},  // double top-right corner
    {'[', 0xC8},  // double bottom-left corner
    {']', 0xBC},  // double bottom-right corner
    {'=', 0xCD},  // double horizontal
    {'|', 0xBA},  // double vertical
    {'(', 0xDA},  // single top-left corner
    {')', 0xBF},  // single top-right corner
    {'`', 0xC0},  // single bottom-left corner
    {'\'', 0xD9}, // single bottom-right corner
    {'-', 0xC4},  // single horizontal
    {':', 0xB3},  // single vertical
    {'%', 0xB0},  // light shade
    {'&', 0xB1},  // medium shade
    {'#', 0xB2},  // dark shade
    {'$', 0xDB},  // full block
    {'_', 0xDC},  // lower half block
    {'^', 0xDF},  // upper half block
    {'*', 0x0F},  // sun
    {'+', 0x03},  // heart
    {'>', 0x10},  // right-pointing triangle
    {'<', 0x11},  // left-pointing triangle
    {';', 0xFA},  // middle dot
};

constexpr std::string_view Text[TextRows] = {
    "{==============================================================================}", // 0
    "|  %&#$ R E T R A C E $#&%  * * *       a seventy hertz intro for 386 and VGA  |", // 1
    "[==============================================================================]", // 2
    "                                                                                ", // 3
    "(- CREDITS --------------------------)  (- GREETINGS --------------------------)", // 4
    ": code ....... the Retrace team      :  : + to all demo fans, old and new      :", // 5
    ": music ...... TOBRIS                :  : + to archivists saving old disks     :", // 6
    ":              by the Retrace team   :  : + to tracker musicians everywhere    :", // 7
    ": graphics ... generated at build    :  : + to everyone who still owns a 386   :", // 8
    ":              time, pixel by pixel  :  : + to the wizards of VGA registers    :", // 9
    "`------------------------------------'  `--------------------------------------'", // 10
    "                                                                                ", // 11
    "{= THANKS FOR WATCHING ========================================================}", // 12
    "|  The show ran at 70 frames a second. Every fade, every cycle and every       |", // 13
    "|  lamp of the marquee was a change of the colour table, nothing more.         |", // 14
    "[==============================================================================]", // 15
    "                                                                                ", // 16
    "               >>>>>>>>  write to  retrace@example.org  <<<<<<<<                ", // 17
    "                                                                                ", // 18
    "________________________________________________________________________________", // 19
    "  retrace 0.1  ;  code page 437  ;  80 x 25  ;  16 colours  ;  made with care   ", // 20
    "^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^", // 21
    "                                                                                ", // 22
    "                                                                                ", // 23
    "                                                                                ", // 24
};

// Colour keys: attribute bytes, bits 0-3 foreground, 4-6 background, 7 blink.
struct Ink {
    char key;
    std::uint8_t attribute;
};
constexpr Ink Inks[] = {
    {'.', 0x07}, // grey on black
    {'a', 0x1B}, // bright cyan on blue: the title frame
    {'b', 0x19}, // bright blue on blue
    {'c', 0x13}, // cyan on blue
    {'d', 0x1F}, // white on blue
    {'e', 0x1E}, // yellow on blue: the name
    {'f', 0x9E}, // blinking yellow on blue: the suns
    {'v', 0x17}, // grey on blue
    {'g', 0x3F}, // white on cyan: the credits frame
    {'h', 0x4E}, // yellow on red: panel titles
    {'i', 0x31}, // blue on cyan
    {'j', 0x30}, // black on cyan
    {'k', 0x5F}, // white on magenta: the greetings frame
    {'l', 0xDC}, // blinking bright red on magenta: the hearts
    {'m', 0x5E}, // yellow on magenta
    {'n', 0x2F}, // white on green: the thanks frame
    {'o', 0x2E}, // yellow on green
    {'p', 0x20}, // black on green
    {'q', 0x4F}, // white on red: the contact line
    {'r', 0xCE}, // blinking yellow on red: the arrows
    {'s', 0x4B}, // bright cyan on red: the address
    {'t', 0x01}, // blue on black: the edges of the bottom bar
};

constexpr std::string_view Colours[TextRows] = {
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", // 0
    "aaabcddaeeeeeeeeeeeeeaddcbaafafafaaaaaaavvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvaaa", // 1
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", // 2
    "................................................................................", // 3
    "gghhhhhhhhhggggggggggggggggggggggggggg..kkhhhhhhhhhhhkkkkkkkkkkkkkkkkkkkkkkkkkkk", // 4
    "ggiiiiiiiiiiiiijjjjjjjjjjjjjjjjjjjjjjg..kklmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmk", // 5
    "ggiiiiiiiiiiiiijjjjjjjjjjjjjjjjjjjjjjg..kklmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmk", // 6
    "ggiiiiiiiiiiiiijjjjjjjjjjjjjjjjjjjjjjg..kklmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmk", // 7
    "ggiiiiiiiiiiiiijjjjjjjjjjjjjjjjjjjjjjg..kklmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmk", // 8
    "ggiiiiiiiiiiiiijjjjjjjjjjjjjjjjjjjjjjg..kklmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmk", // 9
    "gggggggggggggggggggggggggggggggggggggg..kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk", // 10
    "................................................................................", // 11
    "nnoooooooooooooooooooonnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", // 12
    "nppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppn", // 13
    "nppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppn", // 14
    "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", // 15
    "................................................................................", // 16
    ".............qqrrrrrrrrqqqqqqqqqqqqsssssssssssssssssssqqrrrrrrrrqqq.............", // 17
    "................................................................................", // 18
    "tttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttt", // 19
    "dddddddddddddddadddddddddddddddddadddddddddddaddddddddddddddaddddddddddddddddddd", // 20
    "tttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttt", // 21
    "................................................................................", // 22
    "................................................................................", // 23
    "................................................................................", // 24
};

constexpr std::string_view Label = "RETRACE ENDSCRN "; // the 16-byte header

constexpr std::uint8_t characterCode(char c)
{
    for (const Symbol& s : Symbols)
        if (s.placeholder == c)
            return s.code;
    if (c < ' ' || c > '~')
        throw "the end screen's text is plain ASCII apart from its placeholders";
    return std::uint8_t(c);
}

constexpr std::uint8_t attributeOf(char key)
{
    for (const Ink& ink : Inks)
        if (ink.key == key)
            return ink.attribute;
    throw "unknown colour key in the end screen";
}

// Runs at compile time: a row of the wrong width or an unknown key stops the build.
constexpr std::array<std::uint8_t, EndScreenImageSize> buildEndScreen()
{
    static_assert(Label.size() == EndScreenHeaderSize);
    std::array<std::uint8_t, EndScreenImageSize> image{};
    for (int i = 0; i < EndScreenHeaderSize; ++i)
        image[std::size_t(i)] = std::uint8_t(Label[std::size_t(i)]);
    for (int row = 0; row < TextRows; ++row) {
        if (Text[row].size() != TextColumns || Colours[row].size() != TextColumns)
            throw "every end screen row is 80 cells wide";
        for (int column = 0; column < TextColumns; ++column) {
            const std::size_t cell = std::size_t(EndScreenHeaderSize + 2 * (row * TextColumns + column));
            image[cell] = characterCode(Text[row][std::size_t(column)]);
            image[cell + 1] = attributeOf(Colours[row][std::size_t(column)]);
        }
    }
    return image;
}

} // namespace

const std::array<std::uint8_t, EndScreenImageSize> EndScreenImage = [] {
    constexpr std::array<std::uint8_t, EndScreenImageSize> image = buildEndScreen();
    return image;
}();

} // namespace retrace
