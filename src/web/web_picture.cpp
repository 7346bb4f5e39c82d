// SPDX-License-Identifier: GPL-2.0-or-later
#include "web/web_picture.h"

#include <array>
#include <utility>

#include <emscripten.h>

// Draws the RGBA picture at `rgba` (`width` x `height`) on the page's canvas;
// the same as colour indices at `pixels` into the 256 colours (0x00RRGGBB) at
// `palette`, for the VGA look, or null for a picture made without them.
EM_JS(void, retrace_web_draw, (const std::uint8_t* rgba, int width, int height, const std::uint8_t* pixels,
                               const std::uint32_t* palette), {
    Module.retraceDraw(rgba, width, height, pixels, palette);
});

namespace retrace {

namespace {

Picture Shown;
IndexedFrame OnCanvas;     // the picture last presented, as the presenter made it
bool ShownIndexed = false; // the shown picture is OnCanvas's
bool CanvasHolds = false;  // the canvas holds OnCanvas

void toRgba(const IndexedFrame& frame, Picture& out)
{
    std::array<std::uint32_t, 256> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const std::uint32_t c = frame.palette[i]; // 0x00RRGGBB
        colours[i] = 0xFF000000u | (c & 0x0000FF00u) | (c >> 16 & 0xFFu) | (c & 0xFFu) << 16;
    }
    out.width = frame.width;
    out.height = frame.height;
    out.rgba.resize(frame.pixels.size());
    for (std::size_t i = 0; i < frame.pixels.size(); ++i)
        out.rgba[i] = colours[frame.pixels[i]];
}

} // namespace

void toRgba(const FrameImage& frame, Picture& out)
{
    out.width = frame.width;
    out.height = frame.height;
    out.rgba.resize(frame.pixels.size());
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
        const std::uint32_t c = frame.pixels[i]; // 0xAARRGGBB
        out.rgba[i] = (c & 0xFF00FF00u) | (c >> 16 & 0xFFu) | (c & 0xFFu) << 16;
    }
}

Picture& shownPicture()
{
    return Shown;
}

Picture& replaceShownPicture()
{
    ShownIndexed = false;
    return Shown;
}

void forgetCanvas()
{
    CanvasHolds = false;
}

void drawShownPicture()
{
    if (Shown.width > 0)
        retrace_web_draw(reinterpret_cast<const std::uint8_t*>(Shown.rgba.data()), Shown.width, Shown.height,
                         ShownIndexed ? OnCanvas.pixels.data() : nullptr,
                         ShownIndexed ? OnCanvas.palette.data() : nullptr);
}

double presentOnCanvas(const IndexedFrame& frame)
{
    if (CanvasHolds && ShownIndexed && frame.width == OnCanvas.width && frame.height == OnCanvas.height &&
        frame.palette == OnCanvas.palette && frame.pixels == OnCanvas.pixels)
        return -1;
    OnCanvas = frame;
    toRgba(OnCanvas, Shown);
    ShownIndexed = true;
    CanvasHolds = true;
    const double start = emscripten_get_now();
    drawShownPicture();
    return emscripten_get_now() - start;
}

double presentOnCanvas(const DisplayState& d, std::uint64_t frame)
{
    static IndexedFrame indexed;
    presentIndexedFrame(d, frame, indexed);
    return presentOnCanvas(indexed);
}

} // namespace retrace
