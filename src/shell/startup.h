// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The order of the whole run: machine checks, the music module, the show, the
// fade, the end screen, and the program's messages and exit codes.
#include <cstdio>
#include <functional>
#include <string>

#include "music/music_control.h"
#include "show/intro.h"

namespace retrace {

inline constexpr char ProcessorMessage[] = "Sorry, but this stuff required a 386 or Better processor!\r\n";
inline constexpr char DisplayMessage[] = "Sorry, but this stuff required a VGA monitor!\r\n";
inline constexpr char FileMessage[] = "File loading error!\a";
inline constexpr char MemoryMessage[] = "Memory allocation error!\a";

constexpr int ExitSuccess = 0;
constexpr int ExitFailure = 255;

// What stands in for the PC's checks on this platform.
struct MachineChecks {
    std::function<bool()> processorSupported;
    std::function<bool()> displayAvailable;
};

// True when this processor runs what the program was built for.
bool processorSupportsBuild();

// Runs the intro from the checks to the end screen and returns the exit code.
// Messages go to `console`; the module is read from `moduleDirectory`
// (the current directory when empty).
int runIntro(Intro& intro, MusicControl& music, ModuleImage& module, const MachineChecks& checks,
             std::FILE* console, const std::string& moduleDirectory);

} // namespace retrace
