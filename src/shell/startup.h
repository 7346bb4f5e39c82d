// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The order of the whole run: machine checks, the music module, the show, the
// fade, the end screen, and the program's messages and exit codes. The run
// is a routine its host advances one frame boundary at a time.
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

// The whole run of the intro, from the checks to the end screen, as its host
// drives it:
//
//     IntroRun run(intro, music, module, checks, console, moduleDirectory);
//     while (run.advance())
//         { wait for the boundary, show run.shown(), tick the music }
//     return run.exitCode();
//
// Messages go to `console`; the module is read from `moduleDirectory` (the
// current directory when empty). Everything passed in must outlive the run.
class IntroRun {
public:
    IntroRun(Intro& intro, MusicControl& music, ModuleImage& module, const MachineChecks& checks,
             std::FILE* console, std::string moduleDirectory);
    // A run dropped before its end is ended as stop() ends it.
    ~IntroRun();
    IntroRun(const IntroRun&) = delete;
    IntroRun& operator=(const IntroRun&) = delete;

    // Runs the program up to its next frame boundary and returns true, or to
    // its end and returns false (then exitCode() holds its code).
    bool advance();
    // The display state the boundary at hand shows.
    const DisplayState& shown() const { return intro_.display.state; }
    // Ends the run at the boundary at hand, as the program asked to end
    // (window closed, Ctrl+C): the show is dropped, the music stops, the data
    // file closes, and the run ends with ExitSuccess and no end screen.
    void stop();
    bool ended() const { return ended_; }
    int exitCode() const { return exitCode_; }

private:
    Routine run();

    Intro& intro_;
    MusicControl& music_;
    ModuleImage& module_;
    const MachineChecks& checks_;
    std::FILE* console_;
    std::string moduleDirectory_;
    Routine routine_;
    bool musicStarted_ = false;
    bool ended_ = false;
    int exitCode_ = ExitSuccess;
};

} // namespace retrace
