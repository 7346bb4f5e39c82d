// SPDX-License-Identifier: GPL-2.0-or-later
// The colour-cycling picture (chunks 6 and 7): a twisting tunnel. Every pixel's
// colour index is its place on one ring of 255 entries, depth plus angle, so
// that rotating entries 1..255 carries the bands along the tunnel's walls
// toward the viewer. The far end fades into colour 0, which never rotates.
#include <cmath>

#include "assets.h"

namespace assetgen {

CyclePicture makeCyclePicture()
{
    CyclePicture out;
    // Three repeats of one band (85 entries each) around the 255-entry ring:
    // night blue, electric blue, ice, white, pink, violet, back to night.
    const std::vector<Rgb> band = cyclicRamp({{2, 2, 12}, {4, 10, 38}, {10, 34, 63}, {40, 60, 63}, {63, 63, 63},
                                              {60, 30, 58}, {34, 6, 44}, {10, 2, 22}},
                                             85);
    out.palette.set(0, 0, 0, 0);
    for (int i = 1; i < 256; ++i)
        out.palette.set(i, band[std::size_t((i - 1) % 85)]);

    Picture& p = out.picture = Picture(320, 200);
    // The tunnel's far end sits a little off centre, up and to the right.
    const double cx = 172, cy = 94;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const double dx = x + 0.5 - cx;
            const double dy = (y + 0.5 - cy) * 1.2; // pixels are 1.2 times taller than wide
            const double r = std::sqrt(dx * dx + dy * dy);
            const double angle = std::atan2(dy, dx); // -pi..pi
            // Depth along the tunnel (perspective 1/r) plus two full turns of twist
            // around it; one unit of phase is the whole ring.
            double phase = 200.0 / (r + 30.0) + 2 * angle / (2 * Pi);
            phase -= std::floor(phase);
            int index = 1 + int(phase * 255.0);
            if (index > 255)
                index = 255;
            // The far end is dark: colour 0, with a short ordered-dither edge.
            const double dark = smoothstep(44, 30, r);
            if (dark > bayer8(x, y))
                index = 0;
            p.at(x, y) = std::uint8_t(index);
        }
    return out;
}

} // namespace assetgen
