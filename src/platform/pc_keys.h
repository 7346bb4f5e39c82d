// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The PC keyboard's keys as the BIOS buffers them, by the key's position:
// its USB HID keyboard usage (page 7), which is also SDL's scancode, with the
// name browsers give the same position (KeyboardEvent.code). This one table
// serves the window (platform/sdl_keys.cpp) and the page, whose copy the
// build generates from it (tools/pckeys).
#include <cstdint>

namespace retrace {

struct PcKey {
    std::uint16_t usage; // USB HID keyboard usage: the key's position
    const char* code;    // KeyboardEvent.code of that position; nullptr when browsers have none
    std::uint8_t scanCode; // set 1, as the BIOS reports it
    char plain;            // the character on a US keyboard, 0 for none
    char shifted;          // the same with Shift
};

inline constexpr PcKey PcKeys[] = {
    {0x29, "Escape", 0x01, 0x1B, 0x1B},
    {0x1E, "Digit1", 0x02, '1', '!'}, {0x1F, "Digit2", 0x03, '2', '@'},
    {0x20, "Digit3", 0x04, '3', '#'}, {0x21, "Digit4", 0x05, '4', '$'},
    {0x22, "Digit5", 0x06, '5', '%'}, {0x23, "Digit6", 0x07, '6', '^'},
    {0x24, "Digit7", 0x08, '7', '&'}, {0x25, "Digit8", 0x09, '8', '*'},
    {0x26, "Digit9", 0x0A, '9', '('}, {0x27, "Digit0", 0x0B, '0', ')'},
    {0x2D, "Minus", 0x0C, '-', '_'}, {0x2E, "Equal", 0x0D, '=', '+'},
    {0x2A, "Backspace", 0x0E, 0x08, 0x08}, {0x2B, "Tab", 0x0F, 0x09, 0},
    {0x14, "KeyQ", 0x10, 'q', 'Q'}, {0x1A, "KeyW", 0x11, 'w', 'W'},
    {0x08, "KeyE", 0x12, 'e', 'E'}, {0x15, "KeyR", 0x13, 'r', 'R'},
    {0x17, "KeyT", 0x14, 't', 'T'}, {0x1C, "KeyY", 0x15, 'y', 'Y'},
    {0x18, "KeyU", 0x16, 'u', 'U'}, {0x0C, "KeyI", 0x17, 'i', 'I'},
    {0x12, "KeyO", 0x18, 'o', 'O'}, {0x13, "KeyP", 0x19, 'p', 'P'},
    {0x2F, "BracketLeft", 0x1A, '[', '{'}, {0x30, "BracketRight", 0x1B, ']', '}'},
    {0x28, "Enter", 0x1C, 0x0D, 0x0D},
    {0x04, "KeyA", 0x1E, 'a', 'A'}, {0x16, "KeyS", 0x1F, 's', 'S'},
    {0x07, "KeyD", 0x20, 'd', 'D'}, {0x09, "KeyF", 0x21, 'f', 'F'},
    {0x0A, "KeyG", 0x22, 'g', 'G'}, {0x0B, "KeyH", 0x23, 'h', 'H'},
    {0x0D, "KeyJ", 0x24, 'j', 'J'}, {0x0E, "KeyK", 0x25, 'k', 'K'},
    {0x0F, "KeyL", 0x26, 'l', 'L'}, {0x33, "Semicolon", 0x27, ';', ':'},
    {0x34, "Quote", 0x28, '\'', '"'}, {0x35, "Backquote", 0x29, '`', '~'},
    {0x31, "Backslash", 0x2B, '\\', '|'},
    {0x1D, "KeyZ", 0x2C, 'z', 'Z'}, {0x1B, "KeyX", 0x2D, 'x', 'X'},
    {0x06, "KeyC", 0x2E, 'c', 'C'}, {0x19, "KeyV", 0x2F, 'v', 'V'},
    {0x05, "KeyB", 0x30, 'b', 'B'}, {0x11, "KeyN", 0x31, 'n', 'N'},
    {0x10, "KeyM", 0x32, 'm', 'M'}, {0x36, "Comma", 0x33, ',', '<'},
    {0x37, "Period", 0x34, '.', '>'}, {0x38, "Slash", 0x35, '/', '?'},
    {0x55, "NumpadMultiply", 0x37, '*', '*'}, {0x2C, "Space", 0x39, ' ', ' '},
    {0x3A, "F1", 0x3B, 0, 0}, {0x3B, "F2", 0x3C, 0, 0},
    {0x3C, "F3", 0x3D, 0, 0}, {0x3D, "F4", 0x3E, 0, 0},
    {0x3E, "F5", 0x3F, 0, 0}, {0x3F, "F6", 0x40, 0, 0},
    {0x40, "F7", 0x41, 0, 0}, {0x41, "F8", 0x42, 0, 0},
    {0x42, "F9", 0x43, 0, 0}, {0x43, "F10", 0x44, 0, 0},
    {0x45, "F12", 0x86, 0, 0}, // F11 is the window's and the page's own
    {0x4A, "Home", 0x47, 0, 0}, {0x52, "ArrowUp", 0x48, 0, 0},
    {0x4B, "PageUp", 0x49, 0, 0}, {0x50, "ArrowLeft", 0x4B, 0, 0},
    {0x4F, "ArrowRight", 0x4D, 0, 0}, {0x4D, "End", 0x4F, 0, 0},
    {0x51, "ArrowDown", 0x50, 0, 0}, {0x4E, "PageDown", 0x51, 0, 0},
    {0x49, "Insert", 0x52, 0, 0}, {0x4C, "Delete", 0x53, 0, 0},
    {0x5F, "Numpad7", 0x47, '7', '7'}, {0x60, "Numpad8", 0x48, '8', '8'},
    {0x61, "Numpad9", 0x49, '9', '9'}, {0x56, "NumpadSubtract", 0x4A, '-', '-'},
    {0x5C, "Numpad4", 0x4B, '4', '4'}, {0x5D, "Numpad5", 0x4C, '5', '5'},
    {0x5E, "Numpad6", 0x4D, '6', '6'}, {0x57, "NumpadAdd", 0x4E, '+', '+'},
    {0x59, "Numpad1", 0x4F, '1', '1'}, {0x5A, "Numpad2", 0x50, '2', '2'},
    {0x5B, "Numpad3", 0x51, '3', '3'}, {0x62, "Numpad0", 0x52, '0', '0'},
    {0x63, "NumpadDecimal", 0x53, '.', '.'},
    // The BIOS hands these on as their main-keyboard twins.
    {0x58, "NumpadEnter", 0x1C, 0x0D, 0x0D}, {0x54, "NumpadDivide", 0x35, '/', '/'},
    {0x67, "NumpadEqual", 0x0D, '=', '='},
    // The 102nd key of European keyboards, left of Z, and the key beside
    // Enter that stands where the US keyboard has its backslash (browsers
    // report that one as Backslash: it is the same PC key).
    {0x64, "IntlBackslash", 0x56, '\\', '|'}, {0x32, nullptr, 0x2B, '\\', '|'},
    {0x65, "ContextMenu", 0x5D, 0, 0},
    // System Request has no name of its own in browsers, which report
    // Alt+Print Screen as Print Screen. Print Screen itself is not here: the
    // BIOS printed the screen and buffered nothing.
    {0x9A, nullptr, 0x54, 0, 0},
    // Japanese and Brazilian keyboards' extra keys.
    {0x87, "IntlRo", 0x73, 0, 0}, {0x88, "KanaMode", 0x70, 0, 0},
    {0x89, "IntlYen", 0x7D, 0, 0}, {0x8A, "Convert", 0x79, 0, 0},
    {0x8B, "NonConvert", 0x7B, 0, 0}, {0x85, "NumpadComma", 0x7E, ',', ','},
};

// Held alone, these change what other keys give and are not buffered.
struct PcModifierKey {
    std::uint16_t usage;
    const char* code;
};

inline constexpr PcModifierKey PcModifierKeys[] = {
    {0xE1, "ShiftLeft"}, {0xE5, "ShiftRight"}, {0xE0, "ControlLeft"}, {0xE4, "ControlRight"},
    {0xE2, "AltLeft"},   {0xE6, "AltRight"},   {0xE3, "MetaLeft"},    {0xE7, "MetaRight"},
    {0x39, "CapsLock"},  {0x53, "NumLock"},    {0x47, "ScrollLock"},
};

} // namespace retrace
