// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The starfield scene's tables and state: the circular path the figure
// vertices ride on, the eight line figures and the four star layers.
#include <array>
#include <cstdint>

#include "display/display_state.h"

namespace retrace {

// 64 - 64 cos(2 pi (i - 63) / 256), floored, with 128 clamped to 127.
extern const std::array<std::uint8_t, 256> PathCurve;

constexpr int PathLength = 255;   // one entry short of the curve: a vertex comes round in 255 frames
constexpr int PathPhaseX = 64;    // a quarter period ahead turns the Lissajous curve into a circle
constexpr int PathLeft = 95;      // column of the path's leftmost point
constexpr int PathTop = 48;       // row of the path's highest point

struct PathEdge {
    std::uint8_t a = 0; // path indices of the two ends
    std::uint8_t b = 0;
};

struct LineFigure {
    std::uint16_t edgeCount = 0;
    std::array<PathEdge, 6> edges{};
};

constexpr int FigureCount = 8;
extern const std::array<LineFigure, FigureCount> LineFigures;

constexpr int StarLayerCount = 4;
constexpr int MaxStars = 50;

struct StarLayer {
    std::uint8_t rowOffset = 0; // star s lives on row 4 s + rowOffset
    std::uint8_t starCount = 0;
    std::uint8_t speed = 0;     // pixels per frame, to the right
    std::uint8_t colour = 0;
    std::array<std::uint16_t, MaxStars> x{};
};

// Layers A (fastest) to D, with the positions they hold when the program starts.
std::array<StarLayer, StarLayerCount> initialStarLayers();

constexpr std::uint16_t FigureHoldFrames = 210;

// The path and the stars run on through the whole scene and are never reset.
struct StarfieldState {
    std::array<std::uint16_t, PathLength> PathX{};
    std::array<std::uint16_t, PathLength> PathY{};
    std::array<StarLayer, StarLayerCount> layers = initialStarLayers();
};

void buildPath(StarfieldState& s);
void rotatePath(StarfieldState& s);
void drawFigure(DisplayState& d, const StarfieldState& s, const LineFigure& figure, std::uint8_t colour);
void stepStars(DisplayState& d, StarfieldState& s);

} // namespace retrace
