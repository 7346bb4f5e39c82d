#pragma once
// The window the show is presented in. Frames are enlarged sharply: first by
// whole pixels with no smoothing, then smoothly for the remainder to the 4:3
// screen area, so pixel edges stay crisp at any window size.
#include <cstdint>
#include <memory>
#include <vector>

#include <SDL.h>

#include "display/presenter.h"
#include "platform/frame_scaler.h"
#include "platform/window_layout.h"
#include "platform/x11_canvas.h"

namespace retrace {

class SdlWindow {
public:
    SdlWindow() = default;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;
    ~SdlWindow();

    // Starts SDL's video and opens the window; false when there is no display.
    bool open(const char* title);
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
    bool eventsMayWait() { return canvas_ == nullptr || canvas_->otherEventsWait(); }

    std::uint32_t windowId() const { return window_ ? SDL_GetWindowID(window_) : 0; }

private:
    bool makeTextures(int frameWidth, int frameHeight, const FrameLayout& layout);
    bool openRenderer();
    // Draws the `changed` spans of the kept picture, or all of it when they
    // are not given or the window's memory may not hold the rest.
    void drawIntoSurface(const std::vector<ColumnSpan>* changed = nullptr);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* frame_ = nullptr;   // the frame at its own size, enlarged without smoothing
    SDL_Texture* scaled_ = nullptr;  // the whole-pixel enlargement, smoothed to the screen area
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    int scaledWidth_ = 0;
    int scaledHeight_ = 0;
    bool targets_ = false;
    // Without a graphics card the renderer would be a rasterizer on the
    // processor, far dearer than our own enlargement into the window's memory.
    bool drawsItself_ = false;
    FrameScaler scaler_;
    std::vector<std::uint32_t> converted_; // for windows whose pixels are not 0xXXRRGGBB
    std::unique_ptr<X11Canvas> canvas_;     // the window's memory, when it is our own
    const void* drawnMemory_ = nullptr;     // the window memory last drawn in full, and its size
    int drawnWidth_ = 0;
    int drawnHeight_ = 0;
    PixelRect drawnScreen_;
    IndexedFrame last_;
    std::vector<ColumnSpan> changed_; // where the newest picture differs from the one before
};

} // namespace retrace
