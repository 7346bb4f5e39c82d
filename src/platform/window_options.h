// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The window program's command line, read strictly: an option it does not
// know, a value missing or not of its kind is refused with one line naming
// it, never taken as something else.
#include <cstdint>
#include <cstdio>
#include <string>

namespace retrace {

// The exit code of a command line the program refuses.
constexpr int WindowUsageError = 2;

// How the window draws the display.
enum class WindowLook {
    Sharp, // every raster dot a sharp block
    Vga,   // as on a VGA monitor
};

struct WindowOptions {
    std::uint64_t from = 0; // --from N: the boundary the window starts at; 0: the program's start
    int scene = 0;          // --scene K: the first boundary of scene K, 1 to SceneCount; 0: none
    WindowLook look = WindowLook::Sharp;
    bool help = false; // --help: the usage is printed and nothing else done

    bool startsLater() const { return from != 0 || scene != 0; }
};

// Reads `argv` into `options`. Empty when it can be read; otherwise what is
// wrong with it, in one line.
std::string readWindowOptions(int argc, const char* const* argv, WindowOptions& options);

void printWindowUsage(std::FILE* out);

} // namespace retrace
