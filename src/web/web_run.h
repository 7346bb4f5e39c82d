// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The live run in the page: the whole intro, driven by the page's animation
// frames. At each frame the run is stepped through every boundary that has
// fallen due, in order: the boundary's picture goes to the canvas when it is
// the one to show, the music's due tick runs, the sound card takes its
// samples, and the show runs up to its next boundary.
#include <cstdint>
#include <optional>

#include "music/music_control.h"
#include "shell/startup.h"
#include "web/web_audio.h"
#include "web/web_clock.h"
#include "web/web_console.h"

namespace retrace {

class LiveRun {
public:
    // `deviceRate`: the AudioContext's rate, 0 without one. The run starts
    // on the start screen; start() runs the program up to its first boundary.
    LiveRun(int deviceRate, const char* dataDirectory, const char* promptDirectory, const char* promptCommand);
    LiveRun(const LiveRun&) = delete;
    LiveRun& operator=(const LiveRun&) = delete;

    void start();
    // Steps through the boundaries due by now. Returns false once the run has ended.
    bool step();

    bool finished() const { return finished_; }
    int exitCode() const { return exitCode_; }
    // What the display shows now (the screen the run left, once it has ended).
    const DisplayState& display() const { return intro_.display.state; }
    std::uint64_t presented() const { return presented_; }

    WebAudioOutput audio;
    WebClock clock;
    KeyBuffer keys;

private:
    void finish();

    MusicControl music_;
    Intro intro_;
    ModuleImage module_;
    MachineChecks checks_;
    ConsoleText console_;
    const char* dataDirectory_;
    std::optional<IntroRun> run_; // last: it ends before what it plays through
    std::uint64_t presented_ = 0;
    bool finished_ = false;
    int exitCode_ = 0;
};

} // namespace retrace
