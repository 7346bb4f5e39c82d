// SPDX-License-Identifier: GPL-2.0-or-later
#include "show/starfield.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "display/primitives.h"
#include "show/scenes.h"

namespace retrace {

namespace {

std::array<std::uint8_t, 256> makePathCurve()
{
    std::array<std::uint8_t, 256> t{};
    const double step = 2.0 * 3.14159265358979323846 / 256.0;
    for (int i = 0; i < 256; ++i) {
        const int angle = (i - 63 + 256) % 256;
        int value = 0;
        // At the quarter points the cosine is exactly 1, 0 or -1; in floating
        // point cos(pi/2) is a hair above 0, which would floor 64 to 63.
        switch (angle) {
        case 0: value = 0; break;
        case 64:
        case 192: value = 64; break;
        case 128: value = 128; break;
        default: value = int(std::floor(64.0 - 64.0 * std::cos(step * angle))); break;
        }
        t[std::size_t(i)] = std::uint8_t(std::min(value, 127)); // the curve's bottom must fit 7 bits
    }
    return t;
}

constexpr std::uint8_t StarFadeBytes = 18;   // entries 0..5: background, lines, four star colours
constexpr std::uint8_t FigureFadeBytes = 6;  // entries 0 and 1: background and lines

constexpr LineFigure figure(std::initializer_list<PathEdge> edges)
{
    LineFigure f{};
    for (const PathEdge& e : edges)
        f.edges[f.edgeCount++] = e;
    return f;
}

Routine showFigure(Intro& in, const LineFigure& fig)
{
    Display& d = in.display;
    StarfieldState& s = in.show.stars;
    const std::uint8_t* palette = d.palette.PaletteBuffer.data();
    std::uint8_t fadedIn = 0;
    std::uint16_t hold = FigureHoldFrames;
    for (;;) {
        stepStars(d.state, s);
        co_await waitFrame(d);
        drawFigure(d.state, s, fig, 0);
        rotatePath(s);
        drawFigure(d.state, s, fig, 1);
        d.palette.DacStartIndex = 0;
        if (fadedIn == 0) {
            runPaletteOp(d, StepUpTo, FigureFadeBytes, palette);
            if (d.palette.DoneFlag == 1) {
                fadedIn = 1;
                continue; // the completing frame leaves the hold alone
            }
        }
        if (hold > 0) {
            --hold;
            continue;
        }
        // Out twice as fast as in.
        runPaletteOp(d, StepToBlack, FigureFadeBytes, nullptr);
        d.palette.DacStartIndex = 0;
        runPaletteOp(d, StepToBlack, FigureFadeBytes, nullptr);
        if (d.palette.DoneFlag == 1) {
            drawFigure(d.state, s, fig, 0);
            co_return;
        }
    }
}

} // namespace

const std::array<std::uint8_t, 256> PathCurve = makePathCurve();

const std::array<LineFigure, FigureCount> LineFigures = {
    figure({{0, 128}, {64, 192}}),                                              // cross of two diameters
    figure({{0, 85}, {85, 170}, {170, 0}}),                                     // triangle
    figure({{128, 192}, {192, 0}, {0, 64}, {64, 128}}),                         // square
    figure({{64, 192}, {32, 160}, {96, 224}, {0, 128}}),                        // star of four diameters
    figure({{0, 51}, {51, 102}, {102, 153}, {153, 204}, {204, 0}}),             // pentagon
    figure({{50, 206}, {206, 0}, {178, 128}, {78, 178}, {128, 78}, {50, 0}}),   // two opposed triangles
    figure({{0, 42}, {42, 84}, {84, 126}, {126, 168}, {168, 210}, {210, 0}}),   // hexagon
    figure({{90, 243}, {141, 243}, {192, 39}, {90, 192}, {39, 141}}),           // pentagram
};

std::array<StarLayer, StarLayerCount> initialStarLayers()
{
    std::array<StarLayer, StarLayerCount> layers{};
    layers[0] = {0, 50, 4, 5,
                 {158, 215, 47,  80,  152, 64,  283, 18,  101, 20,  161, 287, 70,  203, 199, 315, 244,
                  303, 115, 160, 267, 254, 257, 192, 119, 62,  200, 1,   284, 32,  167, 309, 266, 215,
                  150, 281, 97,  314, 171, 16,  2,   87,  65,  152, 5,   32,  272, 9,   133, 266}};
    layers[1] = {1, 50, 3, 4,
                 {57,  169, 146, 216, 226, 188, 116, 233, 311, 243, 231, 167, 101, 87,  33,  40,  251,
                  108, 266, 173, 188, 301, 244, 200, 39,  69,  110, 112, 197, 16,  174, 33,  180, 146,
                  189, 56,  178, 247, 290, 14,  235, 9,   265, 277, 82,  183, 201, 288, 217, 236}};
    layers[2] = {2, 49, 2, 3,
                 {1,   177, 119, 164, 155, 239, 151, 87,  256, 223, 164, 229, 50,  191, 195, 171, 56,
                  29,  230, 222, 198, 51,  95,  68,  236, 258, 105, 242, 260, 112, 115, 134, 215, 102,
                  238, 295, 143, 192, 282, 60,  8,   125, 19,  288, 39,  241, 94,  58,  260}};
    layers[3] = {3, 49, 1, 2,
                 {89,  286, 195, 83,  19,  106, 1,   273, 131, 238, 206, 313, 204, 98,  249, 65,  247,
                  131, 218, 152, 286, 266, 259, 2,   196, 299, 295, 144, 89,  208, 10,  168, 13,  215,
                  106, 268, 217, 72,  44,  11,  154, 268, 202, 30,  281, 6,   183, 109, 284}};
    return layers;
}

void buildPath(StarfieldState& s)
{
    // Built backwards through the curve, so the vertices turn anticlockwise on
    // the screen as the path rotates left.
    for (int k = 0; k < PathLength; ++k) {
        s.PathX[std::size_t(k)] = std::uint16_t(PathCurve[std::size_t((255 - k + PathPhaseX) % 256)] + PathLeft);
        s.PathY[std::size_t(k)] = std::uint16_t(PathCurve[std::size_t(255 - k)] + PathTop);
    }
}

void rotatePath(StarfieldState& s)
{
    std::rotate(s.PathX.begin(), s.PathX.begin() + 1, s.PathX.end());
    std::rotate(s.PathY.begin(), s.PathY.begin() + 1, s.PathY.end());
}

void drawFigure(DisplayState& d, const StarfieldState& s, const LineFigure& figure, std::uint8_t colour)
{
    for (int e = 0; e < figure.edgeCount; ++e) {
        const PathEdge& edge = figure.edges[std::size_t(e)];
        drawLine(d, std::int16_t(s.PathX[edge.a]), std::int16_t(s.PathY[edge.a]), std::int16_t(s.PathX[edge.b]),
                 std::int16_t(s.PathY[edge.b]), colour);
    }
}

void stepStars(DisplayState& d, StarfieldState& s)
{
    // A star erases only its own colour and draws only on black, so a figure
    // line that covers it wins until the star lands on black again.
    for (StarLayer& layer : s.layers) {
        for (int star = 0; star < layer.starCount; ++star) {
            const int row = 4 * star + layer.rowOffset;
            std::uint16_t& x = layer.x[std::size_t(star)];
            std::uint8_t& from = d.VideoMemory[std::size_t(row * ScreenWidth + x)];
            if (from == layer.colour)
                from = 0;
            x = std::uint16_t((x + layer.speed) % ScreenWidth);
            std::uint8_t& to = d.VideoMemory[std::size_t(row * ScreenWidth + x)];
            if (to == 0)
                to = layer.colour;
        }
    }
}

Routine starfieldScene(Intro& in)
{
    Display& d = in.display;
    StarfieldState& s = in.show.stars;
    const std::uint8_t* palette = d.palette.PaletteBuffer.data();
    buildPath(s);
    // Entries 0..5 fade a step a frame while the stars move, until the fade is done.
    auto fadeWhileStarsMove = [&](int code, const std::uint8_t* source) -> Routine {
        do {
            co_await waitFrame(d);
            stepStars(d.state, s);
            d.palette.DacStartIndex = 0;
            runPaletteOp(d, code, StarFadeBytes, source);
        } while (d.palette.DoneFlag != 1);
    };

    co_await fadeWhileStarsMove(StepUpTo, palette);

    // The DAC keeps the stars lit; each figure fades entries 0 and 1 up from black.
    clearShadowPalette(d);
    co_await waitFrame(d);
    for (const LineFigure& fig : LineFigures)
        co_await showFigure(in, fig);

    stepStars(d.state, s);
    writePalette(d, palette);
    co_await fadeWhileStarsMove(StepToBlack, nullptr);
}

} // namespace retrace
