// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/window_events.h"

#include "platform/sdl_keys.h"
#include "platform/sdl_window.h"

namespace retrace {

namespace {

// The window's own work for an event that means nothing to the program.
void keepUp(const SDL_Event& event, SdlWindow& window)
{
    // Exposure and resizing redraw the kept picture.
    if (event.type == SDL_WINDOWEVENT &&
        (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
        window.presentAgain();
    } else if (event.type == SDL_RENDER_TARGETS_RESET || event.type == SDL_RENDER_DEVICE_RESET) {
        // The textures are dropped first, so the redraw that follows makes them again.
        window.dropTextures();
        window.presentAgain();
    }
}

} // namespace

std::optional<WindowEvent> translateEvent(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_QUIT:
        // The application's quit and a window's close both become Close.
        return WindowEvent{WindowEventKind::Close};
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE)
            return WindowEvent{WindowEventKind::Close};
        return std::nullopt;
    case SDL_MOUSEBUTTONDOWN:
        return WindowEvent{WindowEventKind::Click};
    case SDL_KEYDOWN: {
        // Auto-repeat is dropped, so a held key gives one event.
        if (event.key.repeat != 0)
            return std::nullopt;
        const SDL_Keysym& key = event.key.keysym;
        // These window keys are tested before biosKeyCode, so they never reach the show as keys.
        if (isFullscreenToggle(key))
            return WindowEvent{WindowEventKind::FullscreenToggle};
        if (key.scancode == SDL_SCANCODE_PAUSE)
            return WindowEvent{WindowEventKind::Pause};
        if (key.scancode == SDL_SCANCODE_PRINTSCREEN)
            return WindowEvent{WindowEventKind::Screenshot};
        // Modifier keys alone give no code and are discarded here.
        if (const auto code = biosKeyCode(key))
            return WindowEvent{WindowEventKind::Key, *code};
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

bool pollWindowEvent(SdlWindow& window, WindowEvent& event)
{
    SDL_Event sdlEvent;
    // Events with no meaning to the program are handled by the window and consumed. The loop stops
    // at the first program event and leaves the rest queued.
    while (SDL_PollEvent(&sdlEvent) != 0) {
        if (const auto translated = translateEvent(sdlEvent)) {
            event = *translated;
            return true;
        }
        keepUp(sdlEvent, window);
    }
    return false;
}

bool waitWindowEvent(SdlWindow& window, WindowEvent& event, int timeoutMs)
{
    SDL_Event sdlEvent;
    // A timeout, or an error from SDL, gives false.
    if (SDL_WaitEventTimeout(&sdlEvent, timeoutMs) == 0)
        return false;
    if (const auto translated = translateEvent(sdlEvent)) {
        event = *translated;
        return true;
    }
    keepUp(sdlEvent, window);
    // After one upkeep event, the rest are drained without waiting, so this can return false
    // before the timeout has passed.
    return pollWindowEvent(window, event);
}

} // namespace retrace
