/*
 * At each frame boundary publishFrame draws the show's state in the window, then drains SDL's
 * whole event queue before the show's next frame. Keys that are neither repeats nor the fullscreen
 * toggle go as BIOS codes into the keyboard buffer. A quit, a window close or the raised ending
 * flag ask the attached clock to stop. Exposes, resizes and render resets draw the last picture
 * again. Until attach is called, stops have no clock to reach and are dropped.
 */
#include "platform/window_frames.h"

#include <SDL.h>

#include "platform/sdl_keys.h"

namespace retrace {

WindowFrames::WindowFrames(SdlWindow& window, KeyBuffer& keys, const std::atomic<bool>& ending)
    : window_(window), keys_(keys), ending_(ending)
{
}

void WindowFrames::publishFrame(std::uint64_t boundary, const DisplayState& shown)
{
    show(shown, boundary);
    takeEvents();
}

void WindowFrames::show(const DisplayState& shown, std::uint64_t boundary)
{
    presentIndexedFrame(shown, boundary, image_);
    window_.present(image_);
}

void WindowFrames::takeEvents()
{
    auto stop = [this] {
        if (clock_ != nullptr)
            clock_->requestStop();
    };
    SDL_PumpEvents();
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        switch (event.type) {
        case SDL_QUIT:
            stop();
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                stop();
            else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                     event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                window_.presentAgain();
            break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            // Dropping the textures first keeps presentAgain from drawing with ones the reset has
            // lost.
            window_.dropTextures();
            window_.presentAgain();
            break;
        case SDL_KEYDOWN:
            if (event.key.repeat != 0)
                break;
            if (isFullscreenToggle(event.key.keysym)) {
                window_.toggleFullscreen();
                break;
            }
            if (const auto code = biosKeyCode(event.key.keysym))
                keys_.pushKey(*code); // a full buffer drops the press, as the BIOS does
            break;
        default:
            break;
        }
    }
    // This is checked after the queue is empty, so an ending raised while events were drained
    // still stops the clock at this boundary.
    if (ending_.load())
        stop();
}

} // namespace retrace
