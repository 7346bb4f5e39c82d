// SPDX-License-Identifier: GPL-2.0-or-later
// Prints the window's mapping of every key position and modifier state, one
// line each: "scancode modifiers code", the code in hexadecimal or "-" for a
// key the show does not get. Modifiers are bits: 1 Shift, 2 Ctrl, 4 Alt, 8
// Caps Lock. The keys carry no layout's character (keycode unknown), so a
// key outside the PC's table gives 0. The browser tests compare the page's
// mapping with this.
#include <cstdio>

#include "platform/sdl_keys.h"

int main()
{
    constexpr Uint16 Mods[] = {KMOD_LSHIFT, KMOD_LCTRL, KMOD_LALT, KMOD_CAPS};
    for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
        for (unsigned bits = 0; bits < 16; ++bits) {
            SDL_Keysym key{};
            key.scancode = SDL_Scancode(scancode);
            key.sym = SDLK_UNKNOWN;
            for (unsigned i = 0; i < 4; ++i)
                if (bits & (1u << i))
                    key.mod = Uint16(key.mod | Mods[i]);
            const auto code = retrace::biosKeyCode(key);
            if (code)
                std::printf("%d %u %04x\n", scancode, bits, unsigned(*code));
            else
                std::printf("%d %u -\n", scancode, bits);
        }
    }
    return 0;
}
