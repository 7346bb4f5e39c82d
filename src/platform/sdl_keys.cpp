// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/sdl_keys.h"

#include "platform/pc_keys.h"

namespace retrace {

namespace {

// SDL's scancodes are the USB HID keyboard usages the table is keyed by.
static_assert(SDL_SCANCODE_A == 0x04 && SDL_SCANCODE_RETURN == 0x28 && SDL_SCANCODE_NONUSHASH == 0x32 &&
              SDL_SCANCODE_F12 == 0x45 && SDL_SCANCODE_KP_ENTER == 0x58 && SDL_SCANCODE_NONUSBACKSLASH == 0x64 &&
              SDL_SCANCODE_KP_EQUALS == 0x67 && SDL_SCANCODE_KP_COMMA == 0x85 &&
              SDL_SCANCODE_INTERNATIONAL1 == 0x87 && SDL_SCANCODE_SYSREQ == 0x9A && SDL_SCANCODE_LCTRL == 0xE0 &&
              SDL_SCANCODE_RGUI == 0xE7);

bool isModifier(SDL_Scancode position)
{
    // SDL's own key for the layout's mode switch (AltGr on some layouts)
    // has no USB usage.
    if (position == SDL_SCANCODE_MODE)
        return true;
    for (const PcModifierKey& modifier : PcModifierKeys)
        if (modifier.usage == position)
            return true;
    return false;
}

} // namespace

bool isFullscreenToggle(const SDL_Keysym& key)
{
    if (key.scancode == SDL_SCANCODE_F11)
        return true;
    const bool enter = key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER;
    return enter && (key.mod & KMOD_ALT) != 0;
}

std::optional<std::uint16_t> biosKeyCode(const SDL_Keysym& key)
{
    if (isFullscreenToggle(key))
        return std::nullopt;
    for (const PcKey& pc : PcKeys) {
        if (pc.usage != key.scancode)
            continue;
        const bool letter = pc.plain >= 'a' && pc.plain <= 'z';
        bool shift = (key.mod & KMOD_SHIFT) != 0;
        if (letter && (key.mod & KMOD_CAPS) != 0)
            shift = !shift;
        std::uint8_t character = std::uint8_t(shift ? pc.shifted : pc.plain);
        if ((key.mod & KMOD_ALT) != 0)
            character = 0;
        else if (letter && (key.mod & KMOD_CTRL) != 0)
            character = std::uint8_t(pc.plain - 'a' + 1); // Ctrl+A is 1 ... Ctrl+Z is 26
        return std::uint16_t(pc.scanCode << 8 | character);
    }
    if (isModifier(key.scancode))
        return std::nullopt;
    // Any other key still reaches the buffer, with no scan code and the
    // character the keyboard's layout gives it, if that is ASCII.
    const bool ascii = key.sym > 0 && key.sym < 0x80;
    return std::uint16_t(ascii && (key.mod & KMOD_ALT) == 0 ? key.sym : 0);
}

} // namespace retrace
