// SPDX-License-Identifier: GPL-2.0-or-later
// The plasma logo (chunks 4 and 5): the name in bold slanted capitals cut by
// widening slits, filled by the plasma; beside and under it chrome speed lines
// and a chrome rule drawn in the flash picture's chrome entries (1..24), which the
// plasma does not reach.
#include <cmath>
#include <stdexcept>

#include "assets.h"
#include "lettering.h"

namespace assetgen {

namespace {

// Where the plasma paints: chunk rows 0..63, columns 30..318.
constexpr int PlasmaLeft = 30, PlasmaRight = 318, PlasmaRows = 64;

// The nearest chrome entry (1..24) for a point v of the chrome gradient.
int chromeIndex(double v)
{
    v = clamp01(v);
    if (v <= ChromeHorizon)
        return 1 + int(std::lround(v / ChromeHorizon * 11));
    return 13 + int(std::lround((v - ChromeHorizon) / (1 - ChromeHorizon) * 11));
}

} // namespace

std::uint8_t plasmaColour(int j, int r)
{
    static const std::array<int, 256> cosine = [] {
        std::array<int, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[std::size_t(i)] = int(std::lround(32 + 32 * std::cos(2 * Pi * i / 256)));
        return t;
    }();
    const int s = cosine[std::size_t(j & 255)] + cosine[std::size_t((3 * j) & 255)] + cosine[std::size_t((2 * r) & 255)] +
                  cosine[std::size_t(r & 255)];
    return std::uint8_t(128 + s % 128);
}

PlasmaLogo makePlasmaLogo(const Palette& flashPalette)
{
    PlasmaLogo out;
    out.colours = flashPalette;
    out.colours.set(0, 11, 0, 13); // LogoBackdrop, as the show sets it
    // Neon: violet, magenta, orange, pale gold, amber, cyan, deep blue, round again.
    const std::vector<Rgb> ramp = cyclicRamp({{14, 0, 28}, {50, 4, 44}, {63, 26, 10}, {63, 58, 36}, {63, 40, 8},
                                              {16, 50, 63}, {4, 14, 48}},
                                             128);
    for (int i = 0; i < 128; ++i)
        out.colours.set(128 + i, ramp[std::size_t(i)]);

    Picture& p = out.picture = Picture(320, 65);

    Lettering name;
    name.text = "RETRACE";
    name.capHeight = 58;
    name.top = 3;
    name.slant = 0.16;
    name.gap = 6;
    name.cuts = {{37.5, 39}, {43.5, 45.5}, {49.5, 52}};
    // Stretch the letters (not the slant) to fill 283 of the plasma's 289 columns.
    const double scale = name.capHeight / 56; // pixels per design unit
    const double slantWidth = 56 * name.slant;
    name.widthScale = 1;
    name.widthScale = (283 / scale - slantWidth) / (name.width() / scale - slantWidth);
    name.left = PlasmaLeft + std::floor((PlasmaRight + 1 - PlasmaLeft - name.width()) / 2);
    for (int y = 0; y < 65; ++y)
        for (int x = 0; x < 320; ++x)
            if (name.coverage(x, y, 4) >= 0.5) {
                if (y >= PlasmaRows || x < PlasmaLeft || x > PlasmaRight)
                    throw std::runtime_error("the logo's letters leave the plasma's area");
                // The plasma repaints these pixels; until then they show its first frame.
                p.at(x, y) = plasmaColour(x - PlasmaLeft, y + 1);
            }

    // Chrome speed lines trail in from the left edge toward the first letter,
    // three across the solid upper part and one along each lower band. Each
    // is shaded like the letters of the flash title (sky above, ground below)
    // and darkens toward its tail.
    const struct {
        double from, to; // design units of the letters' height
        int length;      // columns, ending at column 27
    } trails[] = {{5, 8, 9}, {15, 18, 16}, {25, 28, 12}, {39, 43.5, 20}, {45.5, 49.5, 15}, {52, 56, 26}};
    for (const auto& trail : trails) {
        const int y0 = int(std::ceil(name.top + trail.from * scale - 0.5));
        const int y1 = int(std::ceil(name.top + trail.to * scale - 0.5));
        const int start = 28 - trail.length;
        for (int y = y0; y < y1; ++y)
            for (int x = start; x < 28; ++x) {
                const double along = 0.25 + 0.75 * double(x - start + 1) / trail.length;
                const double v = (y + 0.5 - name.top) / name.capHeight;
                p.at(x, y) = std::uint8_t(chromeIndex(v <= ChromeHorizon ? v * along
                                                                         : ChromeHorizon + (v - ChromeHorizon) * along));
            }
    }

    // A chrome rule under the name, brightest in the middle of the letters.
    const double middle = name.left + name.width() / 2;
    for (int x = 0; x < 320; ++x) {
        const double d = std::abs(x + 0.5 - middle) / 175.0;
        p.at(x, 64) = std::uint8_t(chromeIndex(ChromeHorizon * clamp01(1 - d * d)));
    }
    return out;
}

} // namespace assetgen
