// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The window drives the show: its loop waits for each boundary on the
// real-time clock, takes the window's events, advances the show, shows the
// frame and runs the music's due tick. After a complete show the credits
// stay in the window until the viewer is done with them.
#include <atomic>
#include <cstdint>
#include <filesystem>

#include "display/presenter.h"
#include "display/realtime_clock.h"
#include "music/music_timer.h"
#include "platform/screenshot.h"
#include "platform/window_events.h"
#include "show/keyboard.h"

namespace retrace {

class IntroRun;
class SdlWindow;
class TimingLog;

class WindowShow {
public:
    // `terminate` is set by the program's signal handler.
    WindowShow(SdlWindow& window, RealtimeClock& clock, KeyBuffer& keys, MusicTimer& timer, TimingLog& timing,
               const std::atomic<bool>& terminate);

    // Shows `shown` as the picture of boundary `boundary`.
    void show(const DisplayState& shown, std::uint64_t boundary);
    // Runs `run` in the window to its end or until the viewer closes it.
    // True when it ran to its end. `from`: the boundary a run played ahead
    // stands at, already on the screen (0: the run has not begun).
    bool play(IntroRun& run, std::uint64_t from = 0);
    // For measuring the look: the picture of boundary `boundary`, counted
    // and drawn as screenshots are, is read back from OpenGL into the PNG
    // file `file`.
    void readBackAt(std::uint64_t boundary, std::filesystem::path file)
    {
        readBackBoundary_ = boundary;
        readBackFile_ = std::move(file);
    }
    // Keeps the credits `screen` in the window until a key, a click, the
    // window's close or a termination signal.
    void holdCredits(const DisplayState& screen);

private:
    void takeEvents();
    void handle(const WindowEvent& event);
    void holdPaused(const DisplayState& shown, std::uint64_t boundary);
    void saveScreenshot(const DisplayState& shown, std::uint64_t boundary);
    void readBack(const DisplayState& shown, std::uint64_t boundary);

    SdlWindow& window_;
    RealtimeClock& clock_;
    KeyBuffer& keys_;
    MusicTimer& timer_;
    TimingLog& timing_;
    const std::atomic<bool>& terminate_;
    int quietFrames_ = 0; // since SDL last took events
    bool pauseWanted_ = false;
    bool screenshotWanted_ = false;
    Screenshots screenshots_;
    IndexedFrame image_; // handed to the window, which gives back the picture before
    std::uint64_t readBackBoundary_ = 0;
    std::filesystem::path readBackFile_; // empty: nothing is read back
};

} // namespace retrace
