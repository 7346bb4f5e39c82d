// SPDX-License-Identifier: GPL-2.0-or-later
#include "lettering.h"

#include <cmath>
#include <stdexcept>

namespace assetgen {

namespace {

constexpr double H = 56; // cap height in design units
// Thickness of every stem and bar; for example, E's middle bar spans 22.5 to 33.5.
constexpr double T = 11; // stroke weight

// Half-open, so boxes sharing an edge neither overlap nor leave a gap.
bool box(double x, double y, double x0, double y0, double x1, double y1)
{
    return x >= x0 && x < x1 && y >= y0 && y < y1;
}

// A box whose corners (top-left, top-right, bottom-right, bottom-left) are
// rounded with the given radii (0 for a square corner).
bool roundBox(double x, double y, double x0, double y0, double x1, double y1, double tl, double tr, double br,
              double bl)
{
    // A point can be cut only inside a corner's r by r square, and there it must lie within the
    // circle of radius r centred r in from both edges.
    if (!box(x, y, x0, y0, x1, y1))
        return false;
    auto outside = [&](double cx, double cy, double r) {
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) > r * r;
    };
    if (tl > 0 && x < x0 + tl && y < y0 + tl && outside(x0 + tl, y0 + tl, tl))
        return false;
    if (tr > 0 && x > x1 - tr && y < y0 + tr && outside(x1 - tr, y0 + tr, tr))
        return false;
    if (br > 0 && x > x1 - br && y > y1 - br && outside(x1 - br, y1 - br, br))
        return false;
    if (bl > 0 && x < x0 + bl && y > y1 - bl && outside(x0 + bl, y1 - bl, bl))
        return false;
    return true;
}

// A convex quadrilateral, corners in order around it.
bool quad(double x, double y, double ax, double ay, double bx, double by, double cx, double cy, double dx,
          double dy)
{
    // The point is inside when it lies on one side of all four edges. A zero cross product never
    // decides, so points on an edge line count as inside, and either winding order works.
    const double px[4] = {ax, bx, cx, dx}, py[4] = {ay, by, cy, dy};
    int sign = 0;
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        const double cross = (px[j] - px[i]) * (y - py[i]) - (py[j] - py[i]) * (x - px[i]);
        const int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
        if (s != 0) {
            if (sign != 0 && s != sign)
                return false;
            sign = s;
        }
    }
    return true;
}

// width advances the pen in design units; inside tests a point in the glyph's own design units,
// with y running down from the cap line.
struct Glyph {
    double width;
    bool (*inside)(double x, double y);
};

// Each capital as a union of strokes, in design units (x to the right, y down).
const Glyph* glyphFor(char c)
{
    // Each glyph is built once; capture-free lambdas convert to the function pointer Glyph holds.
    // A is a rounded block with the counter and the space between its legs cut out.
    static const Glyph A{36, [](double x, double y) {
        return roundBox(x, y, 0, 0, 36, H, 16, 16, 0, 0) && !roundBox(x, y, T, T, 36 - T, 24, 5, 5, 0, 0) &&
               !box(x, y, T, 35, 36 - T, H + 1);
    }};
    static const Glyph C{34, [](double x, double y) {
        // The inner cutout runs to x = 40, past the width of 34, which opens C's right side.
        return roundBox(x, y, 0, 0, 34, H, 16, 4, 4, 16) && !roundBox(x, y, T, T, 40, H - T, 5, 0, 0, 5);
    }};
    static const Glyph D{36, [](double x, double y) {
        return roundBox(x, y, 0, 0, 36, H, 0, 18, 18, 0) && !roundBox(x, y, T, T, 36 - T, H - T, 0, 7, 7, 0);
    }};
    static const Glyph E{32, [](double x, double y) {
        return box(x, y, 0, 0, T, H) || box(x, y, 0, 0, 32, T) || box(x, y, 0, 22.5, 28, 33.5) ||
               box(x, y, 0, H - T, 32, H);
    }};
    static const Glyph Hh{36, [](double x, double y) {
        return box(x, y, 0, 0, T, H) || box(x, y, 36 - T, 0, 36, H) || box(x, y, 0, 22.5, 36, 33.5);
    }};
    static const Glyph N{36, [](double x, double y) {
        return box(x, y, 0, 0, T, H) || box(x, y, 36 - T, 0, 36, H) || quad(x, y, 0, 0, 13, 0, 36, H, 23, H);
    }};
    // R is a stem, a hollow rounded bowl down to row 34, and a slanted leg from row 28 to the
    // baseline.
    static const Glyph R{36, [](double x, double y) {
        return box(x, y, 0, 0, T, H) ||
               (roundBox(x, y, 0, 0, 36, 34, 0, 15, 15, 0) && !roundBox(x, y, T, T, 36 - T, 34 - T, 0, 4, 4, 0)) ||
               quad(x, y, 13, 28, 25, 28, 37, H, 25, H);
    }};
    static const Glyph Tt{36, [](double x, double y) { return box(x, y, 0, 0, 36, T) || box(x, y, 12.5, 0, 23.5, H); }};
    static const Glyph Space{18, [](double, double) { return false; }};
    switch (c) {
    case 'A': return &A;
    case 'C': return &C;
    case 'D': return &D;
    case 'E': return &E;
    case 'H': return &Hh;
    case 'N': return &N;
    case 'R': return &R;
    case 'T': return &Tt;
    case ' ': return &Space;
    // Any other character throws, so text may hold only the listed capitals and spaces.
    default: throw std::runtime_error(std::string("the display face has no letter ") + c);
    }
}

// Glyph widths with one gap between neighbours: "RE" with gap 6 gives 36 + 6 + 32 = 74; empty text
// gives 0.
double designWidth(const std::string& text, double gap)
{
    double w = 0;
    for (char c : text)
        w += glyphFor(c)->width + gap;
    return text.empty() ? 0 : w - gap;
}

} // namespace

double Lettering::width() const
{
    // scale turns design units into pixels; the shear adds H * slant units at the top row, and
    // that part is not stretched by widthScale.
    const double scale = capHeight / H;
    return (designWidth(text, gap) * widthScale + H * slant) * scale;
}

bool Lettering::inside(double x, double y) const
{
    const double scale = capHeight / H;
    // Design row of the point, from 0 at the cap line to H at the baseline.
    const double v = (y - top) / scale;
    if (v < 0 || v >= H)
        return false;
    for (const auto& cut : cuts)
        if (v >= cut.first && v < cut.second)
            return false;
    // Undoes the shear (rows higher above the baseline were pushed right by (H - v) * slant), then
    // the stretch. While walking the glyphs, a negative u left after subtracting a glyph and its
    // gap means the point fell in a gap.
    double u = (x - left) / scale - (H - v) * slant;
    u /= widthScale;
    for (char c : text) {
        const Glyph* g = glyphFor(c);
        if (u < 0)
            return false;
        if (u < g->width)
            return g->inside(u, v);
        u -= g->width + gap;
    }
    return false;
}

// Counts hits at the centres of an n x n grid of subpixels; with n = 4, 8 hits give 0.5.
double Lettering::coverage(int x, int y, int n) const
{
    int hits = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            hits += inside(x + (i + 0.5) / n, y + (j + 0.5) / n) ? 1 : 0;
    return double(hits) / (n * n);
}

} // namespace assetgen
