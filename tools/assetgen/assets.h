// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The generators of every chunk of KUVENDA.DAT, and the file's assembly.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "art.h"

namespace assetgen {

// The console fonts the data is built from (console-data, GPL-2).
struct Fonts {
    std::vector<std::uint8_t> text8x16; // 256 glyphs x 16 lines: default8x16.psf.gz
    std::vector<std::uint8_t> small8x8; // 256 glyphs x 8 lines: cp850-8x8.psf.gz
};
Fonts loadFonts(const std::string& directory);

// The chrome of the title lettering, v from 0 (top of a letter) to 1 (its foot):
// a sky reflection above the middle, a ground reflection below it.
Rgb chromeColour(double v);
constexpr double ChromeHorizon = 0.52; // where the sky half meets the ground half
Rgb chromeSky(double t);               // the sky half, t = 0 (top) .. 1 (horizon)
Rgb chromeGround(double t);            // the ground half, t = 0 (horizon) .. 1 (foot)
// Flash palette entries 1..24 hold the chrome at even steps: entry 1 + k is
// chromeSky(k / 11) for k = 0..11, and chromeGround((k - 12) / 11) for k = 12..23.
constexpr int ChromeEntries = 24;
Rgb chromeEntry(int k);

struct FlashPicture {
    Palette palette; // chunk 2
    Picture picture; // chunk 3, 320 x 200
};
FlashPicture makeFlashPicture();

struct PlasmaLogo {
    Palette colours; // entries 128..255 are chunk 4
    Picture picture; // chunk 5, 320 x 65
};
PlasmaLogo makePlasmaLogo(const Palette& flashPalette);

struct CyclePicture {
    Palette palette; // chunk 6
    Picture picture; // chunk 7
};
CyclePicture makeCyclePicture();

Palette makeStarfieldPalette();                 // entries 0..5 are chunk 8
Palette makeBandsPalette();                     // entries 0..127 are chunk 9
std::array<Palette, 5> makePanelPalettes();     // entries 128..255 are chunks 10..14
Palette makeMarqueePalette();                   // chunk 15
std::array<Picture, 4> makeMarqueePages(const Fonts& fonts); // chunks 16..19, 320 x 8
extern const std::array<std::string, 4> MarqueeMessages;

struct BlockPicture {
    Palette palette; // chunk 20
    Picture picture; // chunk 21, 80 x 50
};
BlockPicture makeBlockPicture();

struct ClosingPicture {
    Palette palette; // chunk 22
    Picture picture; // chunk 23
};
ClosingPicture makeClosingPicture(const Fonts& fonts);

// The static plasma frame of the show's renderer with all phases 0: the
// colour (128..255) of panel pixel j of row r.
std::uint8_t plasmaColour(int j, int r);

struct ShowData {
    std::vector<std::uint8_t> font; // chunk 1
    FlashPicture flash;
    PlasmaLogo logo;
    CyclePicture cycle;
    Palette starfield;
    Palette bands;
    std::array<Palette, 5> panels;
    Palette marquee;
    std::array<Picture, 4> marqueePages;
    BlockPicture block;
    ClosingPicture closing;
};
ShowData makeShowData(const Fonts& fonts);

// The 237,682 bytes of KUVENDA.DAT.
std::vector<std::uint8_t> assembleDataFile(const ShowData& data);

// PNG previews of every picture in its palette.
void writePreviews(const ShowData& data, const std::string& directory);
// The program's icon, square, at each of `sizes`: DIR/retrace-SIZE.png.
void writeIcons(const ShowData& data, const std::string& directory, const std::vector<int>& sizes);

} // namespace assetgen
