// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The window's events as the program sees them. SDL's events are turned into
// these in one place; the show's loop and the held credits never see SDL's.
#include <cstdint>
#include <optional>

#include <SDL.h>

namespace retrace {

class SdlWindow;

enum class WindowEventKind {
    Key,              // a press the keyboard BIOS would buffer; `code` is its BIOS code
    Pause,            // the Pause key: the BIOS held the machine and buffered nothing
    Screenshot,       // Print Screen: the BIOS printed the screen and buffered nothing
    FullscreenToggle, // Alt+Enter or F11
    Click,            // a mouse button
    Close,            // the window's close button, or SDL's quit
};

struct WindowEvent {
    WindowEventKind kind = WindowEventKind::Key;
    std::uint16_t code = 0; // scan code in the high byte, character in the low byte
};

// What `event` means to the program, if anything. A key held down and
// repeating, a modifier alone and the window's own upkeep mean nothing.
std::optional<WindowEvent> translateEvent(const SDL_Event& event);

// Takes the next waiting event that means something to the program, doing
// the window's own upkeep (drawing again after an expose or a resize, new
// textures after a device reset) on the way. False when none waits.
bool pollWindowEvent(SdlWindow& window, WindowEvent& event);
// The same, waiting up to `timeoutMs` for one.
bool waitWindowEvent(SdlWindow& window, WindowEvent& event, int timeoutMs);

} // namespace retrace
