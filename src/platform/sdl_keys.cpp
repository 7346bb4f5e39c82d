// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/sdl_keys.h"


namespace retrace {

namespace {

struct PcKey {
    SDL_Scancode position;
    std::uint8_t scanCode; // set 1, as the BIOS reports it
    char plain;
    char shifted;
};

constexpr PcKey PcKeys[] = {
    {SDL_SCANCODE_ESCAPE, 0x01, 0x1B, 0x1B},
    {SDL_SCANCODE_1, 0x02, '1', '!'}, {SDL_SCANCODE_2, 0x03, '2', '@'},
    {SDL_SCANCODE_3, 0x04, '3', '#'}, {SDL_SCANCODE_4, 0x05, '4', '$'},
    {SDL_SCANCODE_5, 0x06, '5', '%'}, {SDL_SCANCODE_6, 0x07, '6', '^'},
    {SDL_SCANCODE_7, 0x08, '7', '&'}, {SDL_SCANCODE_8, 0x09, '8', '*'},
    {SDL_SCANCODE_9, 0x0A, '9', '('}, {SDL_SCANCODE_0, 0x0B, '0', ')'},
    {SDL_SCANCODE_MINUS, 0x0C, '-', '_'}, {SDL_SCANCODE_EQUALS, 0x0D, '=', '+'},
    {SDL_SCANCODE_BACKSPACE, 0x0E, 0x08, 0x08}, {SDL_SCANCODE_TAB, 0x0F, 0x09, 0},
    {SDL_SCANCODE_Q, 0x10, 'q', 'Q'}, {SDL_SCANCODE_W, 0x11, 'w', 'W'},
    {SDL_SCANCODE_E, 0x12, 'e', 'E'}, {SDL_SCANCODE_R, 0x13, 'r', 'R'},
    {SDL_SCANCODE_T, 0x14, 't', 'T'}, {SDL_SCANCODE_Y, 0x15, 'y', 'Y'},
    {SDL_SCANCODE_U, 0x16, 'u', 'U'}, {SDL_SCANCODE_I, 0x17, 'i', 'I'},
    {SDL_SCANCODE_O, 0x18, 'o', 'O'}, {SDL_SCANCODE_P, 0x19, 'p', 'P'},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A, '[', '{'}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B, ']', '}'},
    {SDL_SCANCODE_RETURN, 0x1C, 0x0D, 0x0D},
    {SDL_SCANCODE_A, 0x1E, 'a', 'A'}, {SDL_SCANCODE_S, 0x1F, 's', 'S'},
    {SDL_SCANCODE_D, 0x20, 'd', 'D'}, {SDL_SCANCODE_F, 0x21, 'f', 'F'},
    {SDL_SCANCODE_G, 0x22, 'g', 'G'}, {SDL_SCANCODE_H, 0x23, 'h', 'H'},
    {SDL_SCANCODE_J, 0x24, 'j', 'J'}, {SDL_SCANCODE_K, 0x25, 'k', 'K'},
    {SDL_SCANCODE_L, 0x26, 'l', 'L'}, {SDL_SCANCODE_SEMICOLON, 0x27, ';', ':'},
    {SDL_SCANCODE_APOSTROPHE, 0x28, '\'', '"'}, {SDL_SCANCODE_GRAVE, 0x29, '`', '~'},
    {SDL_SCANCODE_BACKSLASH, 0x2B, '\\', '|'},
    {SDL_SCANCODE_Z, 0x2C, 'z', 'Z'}, {SDL_SCANCODE_X, 0x2D, 'x', 'X'},
    {SDL_SCANCODE_C, 0x2E, 'c', 'C'}, {SDL_SCANCODE_V, 0x2F, 'v', 'V'},
    {SDL_SCANCODE_B, 0x30, 'b', 'B'}, {SDL_SCANCODE_N, 0x31, 'n', 'N'},
    {SDL_SCANCODE_M, 0x32, 'm', 'M'}, {SDL_SCANCODE_COMMA, 0x33, ',', '<'},
    {SDL_SCANCODE_PERIOD, 0x34, '.', '>'}, {SDL_SCANCODE_SLASH, 0x35, '/', '?'},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, '*', '*'}, {SDL_SCANCODE_SPACE, 0x39, ' ', ' '},
    {SDL_SCANCODE_F1, 0x3B, 0, 0}, {SDL_SCANCODE_F2, 0x3C, 0, 0},
    {SDL_SCANCODE_F3, 0x3D, 0, 0}, {SDL_SCANCODE_F4, 0x3E, 0, 0},
    {SDL_SCANCODE_F5, 0x3F, 0, 0}, {SDL_SCANCODE_F6, 0x40, 0, 0},
    {SDL_SCANCODE_F7, 0x41, 0, 0}, {SDL_SCANCODE_F8, 0x42, 0, 0},
    {SDL_SCANCODE_F9, 0x43, 0, 0}, {SDL_SCANCODE_F10, 0x44, 0, 0},
    {SDL_SCANCODE_F12, 0x86, 0, 0},
    {SDL_SCANCODE_HOME, 0x47, 0, 0}, {SDL_SCANCODE_UP, 0x48, 0, 0},
    {SDL_SCANCODE_PAGEUP, 0x49, 0, 0}, {SDL_SCANCODE_LEFT, 0x4B, 0, 0},
    {SDL_SCANCODE_RIGHT, 0x4D, 0, 0}, {SDL_SCANCODE_END, 0x4F, 0, 0},
    {SDL_SCANCODE_DOWN, 0x50, 0, 0}, {SDL_SCANCODE_PAGEDOWN, 0x51, 0, 0},
    {SDL_SCANCODE_INSERT, 0x52, 0, 0}, {SDL_SCANCODE_DELETE, 0x53, 0, 0},
    {SDL_SCANCODE_KP_7, 0x47, '7', '7'}, {SDL_SCANCODE_KP_8, 0x48, '8', '8'},
    {SDL_SCANCODE_KP_9, 0x49, '9', '9'}, {SDL_SCANCODE_KP_MINUS, 0x4A, '-', '-'},
    {SDL_SCANCODE_KP_4, 0x4B, '4', '4'}, {SDL_SCANCODE_KP_5, 0x4C, '5', '5'},
    {SDL_SCANCODE_KP_6, 0x4D, '6', '6'}, {SDL_SCANCODE_KP_PLUS, 0x4E, '+', '+'},
    {SDL_SCANCODE_KP_1, 0x4F, '1', '1'}, {SDL_SCANCODE_KP_2, 0x50, '2', '2'},
    {SDL_SCANCODE_KP_3, 0x51, '3', '3'}, {SDL_SCANCODE_KP_0, 0x52, '0', '0'},
    {SDL_SCANCODE_KP_PERIOD, 0x53, '.', '.'},
    // The BIOS hands these on as their main-keyboard twins.
    {SDL_SCANCODE_KP_ENTER, 0x1C, 0x0D, 0x0D}, {SDL_SCANCODE_KP_DIVIDE, 0x35, '/', '/'},
    {SDL_SCANCODE_KP_EQUALS, 0x0D, '=', '='},
    // The 102nd key of European keyboards, left of Z, and the key beside
    // Enter that stands where the US keyboard has its backslash.
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56, '\\', '|'}, {SDL_SCANCODE_NONUSHASH, 0x2B, '\\', '|'},
    {SDL_SCANCODE_APPLICATION, 0x5D, 0, 0},
    {SDL_SCANCODE_PRINTSCREEN, 0x37, 0, 0}, {SDL_SCANCODE_SYSREQ, 0x54, 0, 0},
    // Japanese and Brazilian keyboards' extra keys.
    {SDL_SCANCODE_INTERNATIONAL1, 0x73, 0, 0}, {SDL_SCANCODE_INTERNATIONAL2, 0x70, 0, 0},
    {SDL_SCANCODE_INTERNATIONAL3, 0x7D, 0, 0}, {SDL_SCANCODE_INTERNATIONAL4, 0x79, 0, 0},
    {SDL_SCANCODE_INTERNATIONAL5, 0x7B, 0, 0}, {SDL_SCANCODE_KP_COMMA, 0x7E, ',', ','},
};

// Held alone, these change what other keys give and are not buffered.
constexpr SDL_Scancode Modifiers[] = {
    SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL,
    SDL_SCANCODE_LALT,   SDL_SCANCODE_RALT,   SDL_SCANCODE_LGUI,  SDL_SCANCODE_RGUI,
    SDL_SCANCODE_MODE,   SDL_SCANCODE_CAPSLOCK, SDL_SCANCODE_NUMLOCKCLEAR, SDL_SCANCODE_SCROLLLOCK,
};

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
        if (pc.position != key.scancode)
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
    for (const SDL_Scancode modifier : Modifiers)
        if (key.scancode == modifier)
            return std::nullopt;
    // Any other key still reaches the buffer, with no scan code and the
    // character the keyboard's layout gives it, if that is ASCII.
    const bool ascii = key.sym > 0 && key.sym < 0x80;
    return std::uint16_t(ascii && (key.mod & KMOD_ALT) == 0 ? key.sym : 0);
}

} // namespace retrace
