// SPDX-License-Identifier: GPL-2.0-or-later
// The closing picture (chunks 22 and 23): a neon sign "THE END" over a
// moonlit lake between mountains. The sign and its glow use
// only entries 0..12, the colours that the closing scene makes throb; the
// landscape uses entries 13..255 and stays still.
#include <cmath>

#include "assets.h"
#include "lettering.h"
#include "quantise.h"

namespace assetgen {

namespace {

constexpr int HorizonRow = 138; // the lake's shore
constexpr int GlowLevels = 12;  // entries 1..12: 12 is the tube, 1 the faintest glow

// Black high up, where the sign hangs (so that the sign's glow, fading to
// black with its entries, leaves no trace), turning to violet haze at the shore.
Rgb skyAt(double y)
{
    if (y < 90)
        return Rgb{0, 0, 0};
    return mix(Rgb{0, 0, 0}, Rgb{18, 8, 28}, std::pow(clamp01((y - 90) / (HorizonRow - 90)), 1.2));
}

// Height of a mountain range's ridge at column x.
double ridge(double x, double base, double height, double scale, std::uint32_t seed)
{
    const double n = fractalNoise(x / scale, 0.5, 5, seed);
    return base - height * n * n * 1.6;
}

const Rgb NeonPink{63, 14, 46};

// The glow's colour at level k (1..11), over the black sky around the sign;
// when the entries fade, the glow shrinks into the tubes.
Rgb glowColour(int k)
{
    const double t = double(k) / GlowLevels;
    return NeonPink * (std::pow(t, 2.0) * 0.95) + Rgb{63, 63, 63} * (std::pow(t, 8.0) * 0.5);
}

} // namespace

ClosingPicture makeClosingPicture(const Fonts& fonts)
{
    Canvas canvas(320, 200);
    Random random(1986);

    // Sky, stars and the moon.
    for (int y = 0; y < HorizonRow; ++y)
        for (int x = 0; x < 320; ++x)
            canvas.at(x, y) = skyAt(y + 0.5);
    for (int k = 0; k < 260; ++k) {
        const int x = random.below(320), y = random.below(HorizonRow - 20);
        const double b = random.uniform();
        const double fade = 1 - double(y) / (HorizonRow - 20);
        canvas.at(x, y) = canvas.at(x, y) + Rgb{40, 40, 48} * (b * b * fade + 0.1);
    }
    const double moonX = 52, moonY = 30, moonR = 15;
    for (int y = 0; y < HorizonRow; ++y)
        for (int x = 0; x < 320; ++x) {
            const double dx = (x + 0.5 - moonX) / moonR, dy = (y + 0.5 - moonY) * 1.2 / moonR;
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d < 1) {
                const double crater = fractalNoise(dx * 2.5 + 4, dy * 2.5, 4, 33);
                const double limb = 0.82 + 0.18 * std::sqrt(1 - d * d);
                canvas.at(x, y) = mix(Rgb{44, 46, 50}, Rgb{62, 62, 56}, crater) * limb;
            } else {
                canvas.at(x, y) = canvas.at(x, y) + Rgb{14, 14, 20} * std::exp(-(d - 1) / 0.35);
            }
        }

    // Two ranges of mountains: far and blue in the moonlight, near and dark.
    for (int x = 0; x < 320; ++x) {
        const double far = ridge(x, HorizonRow - 2, 60, 70, 41);
        const double near = ridge(x + 400, HorizonRow, 34, 45, 42);
        for (int y = 0; y < HorizonRow; ++y) {
            if (y + 0.5 > far) {
                const double depth = (y + 0.5 - far) / 40;
                const double snow = fractalNoise(x / 6.0, y / 4.0, 3, 43) > 0.55 + 3.5 * depth ? 1 : 0;
                canvas.at(x, y) = mix(Rgb{12, 12, 30}, Rgb{7, 6, 20}, clamp01(depth)) + Rgb{20, 22, 30} * (0.6 * snow);
            }
            if (y + 0.5 > near)
                canvas.at(x, y) = mix(Rgb{4, 3, 12}, Rgb{2, 1, 6}, clamp01((y + 0.5 - near) / 20));
        }
    }

    // The sign: letters, and the glow level of every pixel around them.
    Lettering sign;
    sign.text = "THE END";
    sign.capHeight = 36;
    sign.gap = 7;
    sign.top = 34;
    sign.left = std::round((320 - sign.width()) / 2) + 18;
    std::vector<int> level(320 * 200, 0);
    std::vector<double> cover(320 * 200, 0.0);
    for (int y = 20; y < 90; ++y)
        for (int x = 0; x < 320; ++x)
            cover[std::size_t(y) * 320 + x] = sign.coverage(x, y, 4);
    for (int y = 20; y < 90; ++y)
        for (int x = 0; x < 320; ++x) {
            if (cover[std::size_t(y) * 320 + x] >= 0.5) {
                level[std::size_t(y) * 320 + x] = GlowLevels;
                continue;
            }
            // Distance to the nearest tube pixel, on the 4:3 screen (rows count 1.2).
            double best = 99;
            for (int dy = -14; dy <= 14; ++dy)
                for (int dx = -16; dx <= 16; ++dx) {
                    const int a = x + dx, b = y + dy;
                    if (a < 0 || a >= 320 || b < 20 || b >= 90 || cover[std::size_t(b) * 320 + a] < 0.5)
                        continue;
                    best = std::min(best, std::sqrt(dx * dx + 1.44 * dy * dy));
                }
            const double glow = (GlowLevels - 1) * std::exp(-(best - 0.5) / 4.8);
            const int k = int(std::floor(glow + bayer8(x, y)));
            level[std::size_t(y) * 320 + x] = std::min(k, GlowLevels - 1);
        }

    // The lake mirrors everything above the shore, rippled and darker.
    std::vector<bool> still(320 * 200, true);
    for (int y = HorizonRow; y < 200; ++y) {
        const double depth = double(y - HorizonRow) / (200 - HorizonRow);
        for (int x = 0; x < 320; ++x) {
            const double wobble = std::sin(y * 1.7 + std::sin(x * 0.05) * 2) * (1 + 3 * depth);
            const int sx = std::clamp(int(std::lround(x + wobble)), 0, 319);
            const int sy = std::clamp(2 * HorizonRow - 1 - y, 0, HorizonRow - 1);
            const double streak = 0.75 + 0.25 * fractalNoise(x / 40.0, y * 0.9, 2, 51);
            canvas.at(x, y) = canvas.at(sx, sy) * (0.55 * streak) + Rgb{1, 2, 6};
        }
    }

    // A quiet prompt at the foot, in the 8 x 8 font.
    const std::string prompt = "press any key";
    const int promptX = 160 - int(prompt.size()) * 9 / 2, promptY = 188;
    for (std::size_t c = 0; c < prompt.size(); ++c)
        for (int row = 0; row < 8; ++row) {
            const std::uint8_t bits = fonts.small8x8[std::size_t(std::uint8_t(prompt[c])) * 8 + std::size_t(row)];
            for (int dot = 0; dot < 8; ++dot)
                if (bits & (0x80 >> dot)) {
                    const int x = promptX + int(c) * 9 + dot, y = promptY + row;
                    canvas.at(x, y) = Rgb{26, 26, 40};
                    level[std::size_t(y) * 320 + x] = 0;
                }
        }

    ClosingPicture out;
    out.palette.set(0, 0, 0, 0);
    for (int k = 1; k < GlowLevels; ++k)
        out.palette.set(k, glowColour(k));
    out.palette.set(GlowLevels, 63, 50, 63); // the tube itself, almost white
    for (std::size_t i = 0; i < level.size(); ++i)
        still[i] = level[i] == 0;

    const std::vector<Rgb> chosen = chooseColours(canvas, still, 256 - 13, {});
    for (int k = 0; k < 256 - 13; ++k)
        out.palette.set(13 + k, chosen[std::size_t(k)]);
    out.picture = Picture(320, 200);
    mapToPalette(canvas, still, out.palette, 13, 255, true, out.picture);
    sortEntries(out.palette, 13, 255, out.picture);
    for (std::size_t i = 0; i < level.size(); ++i)
        if (level[i] > 0)
            out.picture.pixels[i] = std::uint8_t(level[i]);
    return out;
}

} // namespace assetgen
