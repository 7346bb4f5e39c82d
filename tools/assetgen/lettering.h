// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The show's display face: bold, square-cut capitals drawn from rectangles,
// rounded corners and slanted bars on a grid 56 units high. It sets the
// title of the flash picture, the plasma logo and the closing sign.
#include <string>
#include <utility>
#include <vector>

namespace assetgen {

struct Lettering {
    std::string text;          // capitals A C D E H N R T and spaces
    double capHeight = 56;     // pixels
    double left = 0, top = 0;  // pixel position of the text's top-left corner, before the slant
    double slant = 0;          // italic shear: units moved right per unit of height above the baseline
    double gap = 6;            // design units between letters
    double widthScale = 1;     // horizontal stretch
    std::vector<std::pair<double, double>> cuts; // horizontal slits, as design-unit rows [from, to)

    // Width in pixels, the slant included.
    double width() const;
    // Is the point (in pixels, continuous coordinates) inside a letter?
    bool inside(double x, double y) const;
    // Share of pixel (x, y) covered, sampled on an n x n grid.
    double coverage(int x, int y, int n = 4) const;
};

} // namespace assetgen
