// SPDX-License-Identifier: GPL-2.0-or-later
// The small chunks: the starfield's and the bands' colours, the five plasma
// panel moods, the LED marquee's palette and its four pages of lamp text.
#include <stdexcept>

#include "assets.h"
#include "psf.h"

namespace assetgen {

Fonts loadFonts(const std::string& directory)
{
    auto load = [&](const std::string& name, int height) {
        const retrace::tools::ConsoleFont font = retrace::tools::readConsoleFont(directory + "/" + name);
        if (font.height != height || font.glyphCount < 256)
            throw std::runtime_error(name + " is not a font of 256 glyphs of 8 x " + std::to_string(height));
        return std::vector<std::uint8_t>(font.glyphs.begin(), font.glyphs.begin() + 256 * height);
    };
    Fonts fonts;
    fonts.text8x16 = load("default8x16.psf.gz", 16);
    // The first 128 glyphs of code page 850 are those of code page 437; the
    // marquee uses only printable ASCII.
    fonts.small8x8 = load("cp850-8x8.psf.gz", 8);
    return fonts;
}

Palette makeStarfieldPalette()
{
    Palette p;
    p.set(0, 0, 0, 4);    // night, barely blue
    p.set(1, 24, 56, 63); // the figures' lines, ice blue
    p.set(2, 12, 12, 20); // layer D, the slowest and dimmest
    p.set(3, 24, 24, 34);
    p.set(4, 40, 40, 50);
    p.set(5, 63, 63, 63); // layer A, the fastest and brightest
    return p;
}

Palette makeBandsPalette()
{
    Palette p;
    p.set(0, 0, 0, 0);
    p.set(1, 8, 12, 38);  // left column: indigo
    p.set(2, 26, 6, 38);  // right column: violet
    p.set(3, 4, 26, 38);  // top row: steel teal
    p.set(4, 36, 6, 28);  // bottom row: plum
    p.set(5, 44, 0, 26);  // the growing square: deep magenta
    p.set(6, 63, 56, 0);  // the sprite: smiley yellow
    for (int i = 7; i < 128; ++i) // unused on screen: a quiet grey ramp
        p.set(i, Rgb{(i - 7) * 40.0 / 120, (i - 7) * 40.0 / 120, (i - 7) * 48.0 / 120});
    return p;
}

std::array<Palette, 5> makePanelPalettes()
{
    const std::vector<Rgb> moods[5] = {
        // 1: fire, from ember to white heat and back.
        {{12, 0, 2}, {40, 4, 0}, {63, 26, 0}, {63, 54, 14}, {63, 63, 48}, {63, 38, 4}, {36, 2, 4}},
        // 2: ocean, deep water to foam.
        {{0, 4, 18}, {0, 22, 42}, {6, 44, 56}, {42, 63, 63}, {10, 34, 52}, {0, 12, 32}},
        // 3: acid, swamp green to lime and lemon.
        {{2, 10, 4}, {8, 38, 4}, {36, 63, 8}, {63, 63, 36}, {24, 50, 10}, {4, 22, 10}},
        // 4: candy, pastels.
        {{63, 36, 50}, {48, 36, 63}, {32, 58, 58}, {63, 60, 40}, {63, 32, 40}},
        // 5: spectrum, the whole colour wheel.
        {{63, 8, 8}, {63, 48, 0}, {20, 63, 10}, {0, 48, 63}, {22, 10, 63}, {60, 0, 48}},
    };
    std::array<Palette, 5> out;
    for (int k = 0; k < 5; ++k) {
        const std::vector<Rgb> ramp = cyclicRamp(moods[k], 128);
        for (int i = 0; i < 128; ++i)
            out[std::size_t(k)].set(128 + i, ramp[std::size_t(i)]);
    }
    return out;
}

Palette makeMarqueePalette()
{
    Palette p;
    p.set(0, 1, 0, 4); // behind the lamps
    for (int i = 1; i <= 200; ++i)
        p.set(i, 18, 18, 18); // every lamp unlit, as the marquee's first frame starts
    for (int i = 201; i < 256; ++i) // not on the screen: a warm ramp
        p.set(i, Rgb{(i - 201) * 63.0 / 54, (i - 201) * 40.0 / 54, (i - 201) * 12.0 / 54});
    return p;
}

const std::array<std::string, 4> MarqueeMessages = {
    "WELCOME TO RETRACE - A 70 HZ INTRO",
    "ALL ART IS GENERATED AT BUILD TIME",
    "MUSIC: TOBRIS BY THE RETRACE TEAM",
    "GREETINGS TO DEMO FANS EVERYWHERE!",
};

std::array<Picture, 4> makeMarqueePages(const Fonts& fonts)
{
    std::array<Picture, 4> pages;
    for (int k = 0; k < 4; ++k) {
        const std::string& message = MarqueeMessages[std::size_t(k)];
        // 40 characters: the message centred, with at least three blank cells at
        // each end so that it runs in from the right and out to the left, and the
        // window's wrap past column 319 shows only dark lamps.
        const int lead = (40 - int(message.size())) / 2;
        if (lead < 3 || 40 - lead - int(message.size()) < 3)
            throw std::runtime_error("marquee message too long: " + message);
        const std::string line = std::string(std::size_t(lead), ' ') + message +
                                 std::string(std::size_t(40 - lead) - message.size(), ' ');
        Picture& page = pages[std::size_t(k)] = Picture(320, 8);
        for (int c = 0; c < 40; ++c) {
            const std::uint8_t code = std::uint8_t(line[std::size_t(c)]);
            for (int row = 0; row < 8; ++row) {
                const std::uint8_t bits = fonts.small8x8[std::size_t(code) * 8 + std::size_t(row)];
                for (int dot = 0; dot < 8; ++dot)
                    page.at(8 * c + dot, row) = (bits & (0x80 >> dot)) ? 1 : 0;
            }
        }
    }
    return pages;
}

} // namespace assetgen
