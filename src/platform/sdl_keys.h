// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Key presses as the PC keyboard BIOS buffers them: scan code in the high
// byte, character in the low byte (0 for keys without one).
#include <cstdint>
#include <optional>

#include <SDL.h>

namespace retrace {

// Alt+Enter and F11 switch the window to and from full screen; they are the
// window's keys, not the show's.
bool isFullscreenToggle(const SDL_Keysym& key);

// The BIOS code of a key press, by the key's position on a US keyboard.
// Nothing for modifier and lock keys alone, which the BIOS does not buffer.
// A key without a place in the PC's table gives scan code 0 and its
// character, so every key is seen.
std::optional<std::uint16_t> biosKeyCode(const SDL_Keysym& key);

} // namespace retrace
