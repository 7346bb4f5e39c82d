// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/window_memory_output.h"

#include <algorithm>

namespace retrace {

std::unique_ptr<WindowMemoryOutput> WindowMemoryOutput::open(SDL_Window* window)
{
    auto canvas = X11Canvas::open(window);
    // The hint is set before SDL_GetWindowSurface first creates the surface, so SDL does not back
    // it with a texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Opening fails only when neither the canvas nor a window surface exists.
    if (canvas == nullptr && SDL_GetWindowSurface(window) == nullptr)
        return nullptr;
    std::unique_ptr<WindowMemoryOutput> output(new WindowMemoryOutput(window, std::move(canvas)));
    // The empty frame takes the black path in draw and clears drawnMemory_, so the first real
    // frame is drawn whole.
    output->draw(IndexedFrame{}); // black until the first frame
    return output;
}

void WindowMemoryOutput::draw(const IndexedFrame& image, const std::vector<ColumnSpan>* changed)
{
    // The window's memory: our own, shared with the X server, or SDL's.
    SDL_Surface* surface = nullptr;
    std::uint8_t* memory = nullptr;
    int pitch = 0; // in bytes
    int width = 0;
    int height = 0;
    // When this is true, the scaler writes straight into window memory. The canvas path never
    // changes it.
    bool direct = true; // pixels are 0xXXRRGGBB
    if (canvas_ != nullptr) {
        memory = reinterpret_cast<std::uint8_t*>(canvas_->pixels());
        if (memory == nullptr)
            return;
        // The canvas counts its pitch in 32-bit pixels, so it is turned into bytes here.
        pitch = canvas_->pitch() * 4;
        width = canvas_->width();
        height = canvas_->height();
    } else {
        surface = SDL_GetWindowSurface(window_);
        if (surface == nullptr)
            return;
        // If the lock fails, the frame is skipped without drawing.
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)
            return;
        memory = static_cast<std::uint8_t*>(surface->pixels);
        pitch = surface->pitch;
        width = surface->w;
        height = surface->h;
        const SDL_PixelFormat* format = surface->format;
        direct = format->BytesPerPixel == 4 && format->Rmask == 0x00FF0000u && format->Gmask == 0x0000FF00u &&
                 format->Bmask == 0x000000FFu;
    }
    // A surface is filled through SDL_FillRect in its own format. Canvas memory is filled row by
    // row with opaque black.
    auto fillBlack = [&](const PixelRect& r) {
        if (r.w <= 0 || r.h <= 0)
            return;
        if (surface != nullptr) {
            const SDL_Rect rect{r.x, r.y, r.w, r.h};
            SDL_FillRect(surface, &rect, SDL_MapRGB(surface->format, 0, 0, 0));
            return;
        }
        for (int y = r.y; y < r.y + r.h; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(memory + std::size_t(y) * std::size_t(pitch));
            std::fill(row + r.x, row + r.x + r.w, 0xFF000000u);
        }
    };
    // The surface is unlocked before its memory is handed on. A whole draw shows the full window;
    // otherwise only the scaler's rectangle is shown, and an empty one shows nothing.
    auto finish = [&](bool all, const PixelRect& area) {
        if (surface != nullptr && SDL_MUSTLOCK(surface))
            SDL_UnlockSurface(surface);
        const PixelRect shown = all ? PixelRect{0, 0, width, height} : area;
        if (shown.w <= 0 || shown.h <= 0)
            return;
        if (canvas_ != nullptr) {
            canvas_->show(shown);
        } else if (all) {
            SDL_UpdateWindowSurface(window_);
        } else {
            const SDL_Rect rect{shown.x, shown.y, shown.w, shown.h};
            SDL_UpdateWindowSurfaceRects(window_, &rect, 1);
        }
    };
    // The surface pointer or the canvas memory stands for the window memory, so a new pointer
    // forces a whole draw.
    const void* identity = surface != nullptr ? static_cast<const void*>(surface) : memory;

    // An empty image blanks the whole window and forgets the last layout.
    if (image.width <= 0 || image.height <= 0) {
        fillBlack({0, 0, width, height});
        drawnMemory_ = nullptr;
        finish(true, {});
        return;
    }

    const FrameLayout layout = layoutFrame(image.width, image.height, width, height);
    const PixelRect& screen = layout.screen;
    // A new or resized window memory, or a new screen area in it, is drawn in full.
    const bool whole = identity != drawnMemory_ || width != drawnWidth_ || height != drawnHeight_ ||
                       screen.x != drawnScreen_.x || screen.y != drawnScreen_.y || screen.w != drawnScreen_.w ||
                       screen.h != drawnScreen_.h;
    // A whole draw ignores the changed spans and paints the four letterbox bands. For 1920x1080
    // with the screen at x 240, the top and bottom bands are empty and skipped, and the sides are
    // 240 wide.
    if (whole) {
        changed = nullptr;
        // The letterbox around the screen area.
        fillBlack({0, 0, width, screen.y});
        fillBlack({0, screen.y + screen.h, width, height - screen.y - screen.h});
        fillBlack({0, screen.y, screen.x, screen.h});
        fillBlack({screen.x + screen.w, screen.y, width - screen.x - screen.w, screen.h});
        drawnMemory_ = identity;
        drawnWidth_ = width;
        drawnHeight_ = height;
        drawnScreen_ = screen;
    }

    const std::size_t bytesPerPixel = surface != nullptr ? surface->format->BytesPerPixel : 4;
    // base points at the screen area's top-left pixel, and the scaler writes relative to it.
    std::uint8_t* base = memory + std::size_t(screen.y) * std::size_t(pitch) + std::size_t(screen.x) * bytesPerPixel;
    PixelRect drawn;
    // The window's memory is read by the display server, not by us.
    scaler_.streamOutput(direct);
    if (direct) {
        drawn = scaler_.scale(image, layout, reinterpret_cast<std::uint32_t*>(base), pitch / 4, changed);
    } else {
        // For other formats the image is scaled into a packed ARGB buffer screen.w wide, and only
        // the drawn rectangle is converted into the surface.
        converted_.resize(std::size_t(screen.w) * std::size_t(screen.h));
        drawn = scaler_.scale(image, layout, converted_.data(), screen.w, changed);
        if (drawn.w > 0 && drawn.h > 0)
            SDL_ConvertPixels(drawn.w, drawn.h, SDL_PIXELFORMAT_ARGB8888,
                              converted_.data() + std::size_t(drawn.y) * std::size_t(screen.w) + std::size_t(drawn.x),
                              screen.w * 4, surface->format->format,
                              base + std::size_t(drawn.y) * std::size_t(pitch) + std::size_t(drawn.x) * bytesPerPixel,
                              pitch);
    }
    // The drawn rectangle is relative to the screen area, so it is moved into window coordinates.
    finish(whole, {screen.x + drawn.x, screen.y + drawn.y, drawn.w, drawn.h});
}

} // namespace retrace
