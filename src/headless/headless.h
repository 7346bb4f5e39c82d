// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The show run headless: on the virtual clock, with no window and no sound
// device. runHeadless() is one whole run of the program, what
// retrace-capture, the page's headless modes and the whole-show tests make;
// driveHeadless() is the loop that drives it, as the window's drives the
// show on the real-time clock.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "display/frame_clock.h"
#include "headless/frame_audio.h"
#include "show/keyboard.h"
#include "show/sequencer.h"

namespace retrace {

class IntroRun;

// The viewer's key: Enter.
constexpr std::uint16_t ViewerKey = 0x1C0D;

// Where a headless run ends before the program's own end.
struct HeadlessLimit {
    std::uint64_t lastBoundary = 0;         // right after this boundary (0: never)
    const std::atomic<int>* stop = nullptr; // once non-zero, between two boundaries
};

// Drives `run` on `clock` as the window drives it on the real-time clock:
// the show runs up to its next boundary, the boundary passes at once, the
// sound card (when there is one) runs the music's ticks due in it and plays
// its sound, and the clock's sinks see its picture. Returns true when the
// run reached its own end, false when `limit` ended it (stopped as the
// window stops it): then the display is as the show left it after the last
// boundary, which the next would have shown.
bool driveHeadless(IntroRun& run, VirtualClock& clock, FrameAudioRenderer* audio, const HeadlessLimit& limit);

struct HeadlessOptions {
    std::string dataDirectory;      // where KUVENDA.DAT and TOBRIS.S3M are; empty: current directory
    std::string moduleDirectory;    // where TOBRIS.S3M is, when not in dataDirectory
    std::uint64_t keyAt = 0;        // the viewer's key enters the buffer right after this boundary
    std::uint64_t lastBoundary = 0; // the run ends right after this boundary (0: at the program's own end)
    std::vector<FrameSink*> sinks;  // see every boundary, in order
    std::FILE* console = stdout;    // start-up messages
    FrameAudioRenderer* audio = nullptr; // the sound card on the virtual clock; null: silent, nothing rendered
    // After a complete run the end screen stays on the display for this many
    // boundaries more, numbered on from the run's last, shown to `holdSinks`
    // alone; `lastBoundary` ends the hold too.
    std::uint64_t holdBoundaries = 0;
    std::vector<FrameSink*> holdSinks;
    // Non-zero ends the run, or the hold, between two boundaries: every sink
    // has then seen the same last boundary. A signal handler may set it.
    const std::atomic<int>* stop = nullptr;
    // The prompt the start screen shows: a fixed one, so that a trace does
    // not depend on where it was made.
    std::string promptDirectory = "/retrace";
    std::string promptCommand = "retrace";
};

struct HeadlessResult {
    int exitCode = 0;
    std::uint64_t boundaries = 0;   // boundaries the run waited for
    DisplayState finalState{};      // the display as the program leaves it
    std::uint64_t heldBoundaries = 0; // boundaries the end screen was held for after the run
    // The first boundary of each scene the run reached (0: not reached): the
    // first whose picture the scene makes.
    std::array<std::uint64_t, SceneCount> sceneStarts{};
};

// The boundaries in `seconds` of the frame clock, to the nearest.
std::uint64_t boundariesIn(double seconds);

HeadlessResult runHeadless(const HeadlessOptions& options);

// The same run with nothing watching it: no sink, no sound, the hold only
// counted. It tells whether the run can start (the module loads: exit code
// 0) and how many boundaries it shows and holds, which depend on the data
// file, the module's fade and the key.
HeadlessResult measureHeadless(const HeadlessOptions& options);

// Runs `run` ahead through boundary `n` on a virtual clock, as fast as it
// goes, each boundary shown to `sinks` (the sound card on the frame clock)
// alone. The run is the one retrace-capture makes: the viewer's key waits in
// `keys` from the start. A key the show has not taken by boundary `n` is
// taken back, so that from there on the show waits for the viewer's own.
// False when the run ended before boundary `n`.
bool runAhead(IntroRun& run, KeyBuffer& keys, std::uint64_t n, const std::vector<FrameSink*>& sinks);

} // namespace retrace
