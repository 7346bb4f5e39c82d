// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The window drawn into its own memory by our scaler, where no graphics card
// draws: memory of our own shared with the X server where we can have it,
// else SDL's window surface. Only the changed spans of each row are drawn.
#include <memory>
#include <vector>

#include <SDL.h>

#include "display/presenter.h"
#include "platform/frame_scaler.h"
#include "platform/window_layout.h"
#include "platform/x11_canvas.h"

namespace retrace {

class WindowMemoryOutput {
public:
    // Null when the window has no memory to draw into.
    static std::unique_ptr<WindowMemoryOutput> open(SDL_Window* window);

    // Draws the `changed` spans of `image`, or all of it when they are not
    // given or the window's memory may not hold the rest.
    void draw(const IndexedFrame& image, const std::vector<ColumnSpan>* changed = nullptr);
    // The next draw is a whole one.
    void forget() { drawnMemory_ = nullptr; }

    // False when the window knows that no event waits to be taken: what
    // came from the server was only its word on the frames it has drawn.
    bool eventsMayWait() { return canvas_ == nullptr || canvas_->otherEventsWait(); }

private:
    WindowMemoryOutput(SDL_Window* window, std::unique_ptr<X11Canvas> canvas)
        : window_(window), canvas_(std::move(canvas))
    {
    }

    SDL_Window* window_;
    std::unique_ptr<X11Canvas> canvas_; // the window's memory, when it is our own
    FrameScaler scaler_;
    std::vector<std::uint32_t> converted_; // for windows whose pixels are not 0xXXRRGGBB
    const void* drawnMemory_ = nullptr;    // the window memory last drawn in full, and its size
    int drawnWidth_ = 0;
    int drawnHeight_ = 0;
    PixelRect drawnScreen_;
};

} // namespace retrace
