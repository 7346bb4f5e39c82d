// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The page's canvas: the presenter's picture as RGBA bytes, drawn by the page.
#include <cstdint>
#include <vector>

#include "display/display_state.h"
#include "display/presenter.h"

namespace retrace {

// A picture as the canvas takes it.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgba; // R, G, B, A in memory order
};

void toRgba(const FrameImage& frame, Picture& out);

// What the canvas holds, or the frame a headless run stopped at.
Picture& shownPicture();
// The same, for a picture made without colour indices (a headless run's).
Picture& replaceShownPicture();

// Presents the display state at `frame` (which drives the blinking) on the
// canvas, unless the picture is the one the canvas already holds. Returns
// the time the page took to draw it, or a negative value when nothing was drawn.
double presentOnCanvas(const DisplayState& d, std::uint64_t frame);

// The same for a picture the presenter has made.
double presentOnCanvas(const IndexedFrame& frame);

// The page has drawn a picture of its own: the next one presented is drawn
// whatever it is.
void forgetCanvas();

// Draws the shown picture on the canvas again (a headless run's frame).
void drawShownPicture();

} // namespace retrace
