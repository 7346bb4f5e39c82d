// SPDX-License-Identifier: GPL-2.0-or-later
// The block picture (chunks 20 and 21): 80 x 50 chunky blocks of a ringed
// planet, a small moon and a distant sun over a faint nebula, in 48 colours
// without dithering so that every block reads as one clean pixel of art.
#include <cmath>

#include "assets.h"
#include "quantise.h"

namespace assetgen {

namespace {

// Light comes from the sun in the top right corner.
const double LightX = 0.62, LightY = -0.55, LightZ = 0.56;

Rgb space(double x, double y)
{
    // A deep gradient with a nebula drifting from bottom left to top right.
    Rgb c = mix(Rgb{1, 0, 5}, Rgb{3, 1, 10}, clamp01((x + (50 - y)) / 130));
    const double along = (x * 0.55 - (y - 50) * 0.8) / 60;
    const double across = (x * 0.8 + (y - 50) * 0.55 - 20) / 14;
    const double cloud = std::exp(-across * across) * fractalNoise(x / 9, y / 7, 4, 5) * clamp01(along);
    c = c + mix(Rgb{18, 4, 26}, Rgb{4, 20, 30}, fractalNoise(x / 14, y / 14, 3, 9)) * (1.6 * cloud * cloud);
    // The sun's glow.
    const double sx = x - 77, sy = (y - 2) * 1.2;
    const double sd = std::sqrt(sx * sx + sy * sy);
    c = c + Rgb{63, 54, 36} * (std::exp(-sd / 3.5)) + Rgb{30, 18, 30} * std::exp(-sd / 14) * 0.5;
    return c;
}

struct Body {
    double cx, cy, radius; // in blocks, horizontal radius; the vertical one is radius / 1.2
};

// Returns true and the lit colour if (x, y) falls on the body.
bool sphereShade(const Body& b, double x, double y, double& nx, double& ny, double& nz, double& light)
{
    nx = (x - b.cx) / b.radius;
    ny = (y - b.cy) * 1.2 / b.radius;
    const double rr = nx * nx + ny * ny;
    if (rr > 1)
        return false;
    nz = std::sqrt(1 - rr);
    light = std::max(0.0, nx * LightX + ny * LightY + nz * LightZ);
    return true;
}

const Body Planet{30, 31, 16.5};
const Body Moon{64, 13, 4.6};

Rgb planetSurface(double ny, double nx)
{
    // Latitude bands in sand, rust and cream, with a slow wobble.
    const double lat = ny + 0.06 * std::sin(nx * 5 + ny * 3);
    const double band = 0.5 + 0.5 * std::sin(lat * 17.0) * 0.7 + 0.3 * std::sin(lat * 41.0 + 1.3) * 0.5;
    const Rgb a{52, 36, 20}, b{36, 18, 10}, c{60, 52, 38};
    Rgb s = band < 0.5 ? mix(b, a, band / 0.5) : mix(a, c, (band - 0.5) / 0.5);
    // A storm spot in the southern bands.
    const double sx = nx - 0.3, sy = ny - 0.35;
    if (sx * sx / 0.02 + sy * sy / 0.006 < 1)
        s = Rgb{58, 24, 12};
    return s;
}

// Where a point of the screen meets the ring plane: its radius in planet radii
// and whether it lies in front of the planet.
bool ringAt(double x, double y, double& radius, bool& front)
{
    const double tilt = -0.22; // radians, the ring's slope on the screen
    const double dx = (x - Planet.cx) / Planet.radius, dy = (y - Planet.cy) * 1.2 / Planet.radius;
    const double u = dx * std::cos(tilt) + dy * std::sin(tilt);
    const double v = -dx * std::sin(tilt) + dy * std::cos(tilt);
    const double squash = 0.26;
    radius = std::sqrt(u * u + (v / squash) * (v / squash));
    front = v > 0;
    return radius > 1.25 && radius < 2.2;
}

Rgb ringColour(double radius)
{
    if (radius > 1.72 && radius < 1.8)
        return Rgb{0, 0, 0}; // the gap
    const double t = (radius - 1.25) / 0.95;
    const double stripes = 0.75 + 0.25 * std::sin(radius * 60);
    return mix(Rgb{40, 30, 22}, Rgb{60, 54, 42}, std::sin(t * Pi)) * stripes;
}

Rgb blockColour(double x, double y)
{
    Rgb c = space(x, y);
    double radius = 0;
    bool front = false;
    const bool onRing = ringAt(x, y, radius, front);
    auto ringOver = [&](Rgb under) {
        const Rgb r = ringColour(radius);
        if (r.r == 0 && r.g == 0 && r.b == 0)
            return under;
        return mix(under, r, 0.9);
    };
    if (onRing && !front)
        c = ringOver(c);

    double nx, ny, nz, light;
    if (sphereShade(Planet, x, y, nx, ny, nz, light)) {
        const Rgb surface = planetSurface(ny, nx);
        c = surface * (0.06 + 1.05 * light) + Rgb{10, 4, 18} * (0.25 * (1 - nz)); // a violet rim of atmosphere
    }
    if (onRing && front)
        c = ringOver(c);
    if (sphereShade(Moon, x, y, nx, ny, nz, light)) {
        const double crater = fractalNoise(nx * 3 + 10, ny * 3, 3, 21);
        c = mix(Rgb{30, 34, 44}, Rgb{52, 54, 58}, crater) * (0.04 + 1.0 * light);
    }
    return c;
}

} // namespace

BlockPicture makeBlockPicture()
{
    Canvas canvas(80, 50);
    const int s = 6;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 80; ++x) {
            Rgb sum;
            for (int j = 0; j < s; ++j)
                for (int i = 0; i < s; ++i)
                    sum = sum + blockColour(x + (i + 0.5) / s, y + (j + 0.5) / s);
            canvas.at(x, y) = sum * (1.0 / (s * s));
        }
    // Stars: single blocks, a few with a cross of light.
    Random random(2026);
    for (int k = 0; k < 70; ++k) {
        const int x = random.below(80), y = random.below(50);
        double nx, ny, nz, light;
        double radius;
        bool front;
        if (sphereShade(Planet, x + 0.5, y + 0.5, nx, ny, nz, light) ||
            sphereShade(Moon, x + 0.5, y + 0.5, nx, ny, nz, light) || ringAt(x + 0.5, y + 0.5, radius, front))
            continue;
        const double b = 0.3 + 0.7 * random.uniform();
        canvas.at(x, y) = canvas.at(x, y) + Rgb{50, 50, 63} * b;
        if (k % 12 == 0 && x > 0 && x < 79 && y > 0 && y < 49) {
            for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
                canvas.at(x + dx, y + dy) = canvas.at(x + dx, y + dy) + Rgb{20, 20, 30};
        }
    }

    BlockPicture out;
    out.palette.set(0, 0, 0, 0); // also the colour of the screen's bottom row during the scene
    const std::vector<Rgb> chosen = chooseColours(canvas, {}, 48, {Rgb{0, 0, 0}});
    for (int k = 0; k < 48; ++k)
        out.palette.set(1 + k, chosen[std::size_t(k)]);
    for (int i = 49; i < 256; ++i) // unused: a dark blue ramp
        out.palette.set(i, Rgb{0, 0, (i - 49) * 30.0 / 206});
    out.picture = Picture(80, 50);
    mapToPalette(canvas, {}, out.palette, 0, 48, false, out.picture);
    sortEntries(out.palette, 1, 48, out.picture);
    return out;
}

} // namespace assetgen
