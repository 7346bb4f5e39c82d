#pragma once
// The window the show is presented in. Frames are enlarged sharply: first by
// whole pixels with no smoothing, then smoothly for the remainder to the 4:3
// screen area, so pixel edges stay crisp at any window size.
#include <cstdint>

#include <SDL.h>

#include "display/presenter.h"
#include "platform/window_layout.h"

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

    // Shows `image` and keeps it, to show again after the window changed.
    void present(const FrameImage& image);
    void presentAgain();
    void toggleFullscreen();
    // The renderer lost its textures (a device reset): make them again.
    void dropTextures();

    std::uint32_t windowId() const { return window_ ? SDL_GetWindowID(window_) : 0; }

private:
    bool makeTextures(int frameWidth, int frameHeight, const FrameLayout& layout);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* frame_ = nullptr;   // the frame at its own size, enlarged without smoothing
    SDL_Texture* scaled_ = nullptr;  // the whole-pixel enlargement, smoothed to the screen area
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    int scaledWidth_ = 0;
    int scaledHeight_ = 0;
    bool targets_ = false;
    FrameImage last_;
};

} // namespace retrace
