// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The window drawn by SDL's renderer, as it is with a graphics card: the
// frame goes up as a texture, is enlarged by whole pixels without smoothing
// into a second texture, and that is smoothed to the screen area.
#include <SDL.h>

#include "display/presenter.h"
#include "platform/window_layout.h"

namespace retrace {

class RendererOutput {
public:
    RendererOutput() = default;
    RendererOutput(const RendererOutput&) = delete;
    RendererOutput& operator=(const RendererOutput&) = delete;
    ~RendererOutput();

    // Opens a renderer for `window`; false when none can be had.
    bool open(SDL_Window* window);
    // True when its GL is drawn by the processor.
    bool rendersInSoftware() const;
    void draw(const IndexedFrame& image);
    // The renderer lost its textures (a device reset): they are made again
    // at the next draw.
    void dropTextures();

private:
    bool makeTextures(int frameWidth, int frameHeight, const FrameLayout& layout);

    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* frame_ = nullptr;  // the frame at its own size, enlarged without smoothing
    SDL_Texture* scaled_ = nullptr; // the whole-pixel enlargement, smoothed to the screen area
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    int scaledWidth_ = 0;
    int scaledHeight_ = 0;
    bool targets_ = false;
};

} // namespace retrace
