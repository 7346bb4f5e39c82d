// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The window the show is presented in. Frames are enlarged sharply: first by
// whole pixels with no smoothing, then smoothly for the remainder to the 4:3
// screen area, so pixel edges stay crisp at any window size. With the VGA
// look, OpenGL draws the picture as the monitor showed it.
#include <cstdint>
#include <memory>
#include <vector>

#include <SDL.h>

#include "display/presenter.h"
#include "platform/changed_spans.h"
#include "platform/gl_look_output.h"
#include "platform/renderer_output.h"
#include "platform/window_memory_output.h"
#include "platform/window_options.h"

namespace retrace {

class SdlWindow {
public:
    SdlWindow() = default;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;
    ~SdlWindow();

    // Starts SDL's video and opens the window; false when there is no
    // display. The VGA look needs OpenGL; without it the picture stays
    // sharp, and standard error says so.
    bool open(const char* title, WindowLook look = WindowLook::Sharp);
    void close();

    // Shows `image` and keeps it, to show again after the window changed; the
    // picture shown before is handed back in `image`, to be drawn over. A
    // picture the same as the one on the screen is not drawn again.
    void present(IndexedFrame& image);
    void presentAgain();
    void toggleFullscreen();
    // The renderer lost its textures (a device reset): make them again.
    void dropTextures();

    // False when the window knows that no event waits to be taken: what
    // came from the server was only its word on the frames it has drawn.
    bool eventsMayWait() { return memory_ == nullptr || memory_->eventsMayWait(); }

    // For measuring: `image` drawn with the look as it would be shown and
    // read back from OpenGL, 0xFFRRGGBB from the top row down. False
    // without the look.
    bool readBack(const IndexedFrame& image, std::vector<std::uint32_t>& pixels, int& width, int& height);

    // True when OpenGL draws the picture with the look: a drawing that may
    // cost more than a frame where the GL runs on the processor.
    bool drawsWithLook() const { return look_ != nullptr; }

    std::uint32_t windowId() const { return window_ ? SDL_GetWindowID(window_) : 0; }

private:
    bool openWithLook(const char* title, const PixelRect& size);

    SDL_Window* window_ = nullptr;
    std::unique_ptr<GlLookOutput> look_; // the VGA look, when asked for and OpenGL is there
    // One of the two draws: SDL's renderer with a graphics card, else our
    // own enlargement into the window's memory, since without a card the
    // renderer would be a rasterizer on the processor, far dearer.
    std::unique_ptr<RendererOutput> renderer_;
    std::unique_ptr<WindowMemoryOutput> memory_;
    IndexedFrame last_;
    std::vector<ColumnSpan> changed_; // where the newest picture differs from the one before
};

} // namespace retrace
