// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The window drawn by OpenGL with the VGA monitor's look: each frame goes up
// as a texture of colour indices and a palette of 256 colours, and one
// fragment shader, the same as the page's, draws the look over the 4:3
// picture area at its size in pixels, black around it.
#include <cstdint>
#include <memory>
#include <vector>

#include <SDL.h>

#include "display/presenter.h"
#include "platform/window_layout.h"

namespace retrace {

// The OpenGL entry points the look uses, loaded through SDL.
struct GlFunctions;

class GlLookOutput {
public:
    // Which context to ask for: OpenGL ES 3.0, which runs the page's shader
    // as it is, or desktop OpenGL 3.3 core, which runs it under its own
    // version line.
    enum class Api { Es30, Core33 };

    // Makes a context of `api` for `window` (made with SDL_WINDOW_OPENGL)
    // and the look's shader in it; null when either cannot be had.
    static std::unique_ptr<GlLookOutput> open(SDL_Window* window, Api api);
    ~GlLookOutput();
    GlLookOutput(const GlLookOutput&) = delete;
    GlLookOutput& operator=(const GlLookOutput&) = delete;

    // Draws `image` into the window and shows it.
    void draw(const IndexedFrame& image);
    // Draws `image` again without showing it and reads the picture area
    // back, as 0xFFRRGGBB from the top row down. False when there is none.
    bool readBack(const IndexedFrame& image, std::vector<std::uint32_t>& pixels, PixelRect& area);

private:
    GlLookOutput(SDL_Window* window, SDL_GLContext context);
    bool prepare(Api api);
    PixelRect render(const IndexedFrame& image);

    SDL_Window* window_;
    SDL_GLContext context_;
    std::unique_ptr<GlFunctions> gl_;
    unsigned program_ = 0;
    unsigned vertexArray_ = 0;
    unsigned indices_ = 0; // R8UI, the frame's size
    unsigned palette_ = 0; // RGBA8, 256 x 1
    int indicesWidth_ = 0;
    int indicesHeight_ = 0;
    std::vector<std::uint8_t> colours_; // the palette as R, G, B, A bytes
    // The shader's inputs that change with the frame or the window.
    int sourceSize_ = -1;
    int outputSize_ = -1;
    int origin_ = -1;
};

} // namespace retrace
