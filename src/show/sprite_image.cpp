// SPDX-License-Identifier: GPL-2.0-or-later
#include "show/sprite_image.h"

namespace retrace {

namespace {

// The sprite is a smiling face in colour 6, drawn at compile time from this
// description. Coordinates are in pixels from the face's centre, x to the
// right and y down; a pixel belongs to a shape when its centre does.
constexpr double CentreX = 48.5, CentreY = 47.5; // within the 98 x 98 image
constexpr double FaceRadius = 46.5;               // so the face spans rows 1..93

// The eyes: upright ovals, cut out of the face.
constexpr double EyeX = 16, EyeY = -15, EyeHalfWidth = 6.5, EyeHalfHeight = 11.5;

// The smile: a band between two circles about a point above the centre, below
// a line through that point that rises to the band's tips.
constexpr double SmileCentreY = -2, SmileInner = 25, SmileOuter = 32.5, SmileTipRise = 0.45;

constexpr double square(double v) { return v * v; }

constexpr bool inFace(double x, double y) { return square(x) + square(y) <= square(FaceRadius); }

constexpr bool inEye(double x, double y)
{
    const double ex = (x < 0 ? x + EyeX : x - EyeX) / EyeHalfWidth;
    const double ey = (y - EyeY) / EyeHalfHeight;
    return square(ex) + square(ey) <= 1;
}

constexpr bool inSmile(double x, double y)
{
    const double dy = y - SmileCentreY;
    const double r2 = square(x) + square(dy);
    const bool belowTips = dy > SmileTipRise * (x < 0 ? -x : x);
    return r2 >= square(SmileInner) && r2 <= square(SmileOuter) && belowTips;
}

constexpr std::array<std::uint8_t, SpriteSize * SpriteSize> drawSprite()
{
    std::array<std::uint8_t, SpriteSize * SpriteSize> image{};
    for (int row = 1; row <= 94; ++row) // row 0 and rows 95..97 stay empty
        for (int column = 0; column < SpriteSize; ++column) {
            const double x = column + 0.5 - CentreX, y = row + 0.5 - CentreY;
            if (inFace(x, y) && !inEye(x, y) && !inSmile(x, y))
                image[std::size_t(row * SpriteSize + column)] = 6;
        }
    return image;
}

} // namespace

const std::array<std::uint8_t, SpriteSize * SpriteSize> SpriteImage = [] {
    constexpr std::array<std::uint8_t, SpriteSize * SpriteSize> image = drawSprite();
    return image;
}();

} // namespace retrace
