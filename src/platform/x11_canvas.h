// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The window's memory shared with the X server, for windows drawn without a
// graphics card. Like SDL's own window memory, except that showing a frame
// does not wait for the server's answer: the server says when it has read
// the memory, and the next frame is drawn once it has, which it has long done
// by then. A frame costs the window no extra wake.
#include <cstdint>
#include <memory>

#include <SDL.h>

#include "platform/window_layout.h"

namespace retrace {

class X11Canvas {
public:
    virtual ~X11Canvas() = default;

    // Null where the window is not on an X server that shares memory with
    // us, or its pixels are not 32-bit 0x00RRGGBB.
    static std::unique_ptr<X11Canvas> open(SDL_Window* window);

    // The memory at the window's current size, once the server no longer
    // reads it; null when it could not be had. A new size gives new memory,
    // whose pixels are undefined.
    virtual std::uint32_t* pixels() = 0;
    virtual int pitch() const = 0; // in pixels
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Sends the rectangle `area` of the memory to the window.
    virtual void show(const PixelRect& area) = 0;
    // Takes what the server has sent. Its word that it has read a frame is
    // kept here; true when something else came, for the window's events.
    virtual bool otherEventsWait() = 0;
};

} // namespace retrace
