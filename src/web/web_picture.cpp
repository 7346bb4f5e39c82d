// SPDX-License-Identifier: GPL-2.0-or-later
#include "web/web_picture.h"

#include <array>
#include <utility>

#include <emscripten.h>

// Draws the RGBA picture at `ptr` (`width` x `height`) on the page's canvas.
EM_JS(void, retrace_web_draw, (const std::uint8_t* ptr, int width, int height), {
    Module.retraceDraw(ptr, width, height);
});

namespace retrace {

namespace {

Picture Shown;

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

void drawShownPicture()
{
    if (Shown.width > 0)
        retrace_web_draw(reinterpret_cast<const std::uint8_t*>(Shown.rgba.data()), Shown.width, Shown.height);
}

double presentOnCanvas(const IndexedFrame& frame)
{
    static IndexedFrame onCanvas;
    if (frame.width == onCanvas.width && frame.height == onCanvas.height && frame.palette == onCanvas.palette &&
        frame.pixels == onCanvas.pixels)
        return -1;
    onCanvas = frame;
    toRgba(onCanvas, Shown);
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
