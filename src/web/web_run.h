// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The live run in the page: the whole intro, driven by the page's animation
// frames. At each frame the run is stepped through every boundary that has
// fallen due, in order: the boundary's picture goes to the canvas when it is
// the one to show, the music's due tick runs, the sound card takes its
// samples, and the show runs up to its next boundary.
#include <cstdint>
#include <optional>
#include <vector>

#include "display/presenter.h"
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
    // Right after start(): runs the show through boundary `n` as fast as it
    // goes, the music with it on the show's time, and presents only that
    // boundary; the show's time then stands paused there. Returns false when
    // the run ended before it.
    bool seek(std::uint64_t n);
    // While paused: steps the next boundary and presents it, the show's time
    // standing there after. Returns false once the run has ended. After
    // steps back, it steps forward through the kept pictures first.
    bool stepOne();
    // While paused: presents the boundary before the one on view, from the
    // pictures kept of the last boundaries stepped. False when it is not
    // kept (the page then seeks to it).
    bool stepBack();
    // While paused: presents kept boundary `n`, at most the last one stepped,
    // as the one on view. False when it is not kept.
    bool viewKept(std::uint64_t n);
    // The first of the boundaries whose pictures are kept without a gap up to
    // the last one stepped; 0 before the first.
    std::uint64_t oldestKept() const;
    // The boundary on view: the last one stepped, or one before it after steps back.
    std::uint64_t viewed() const { return viewed_ ? viewed_ : clock.lastBoundary(); }
    bool viewingBack() const { return viewed_ != 0; }

    bool finished() const { return finished_; }
    int exitCode() const { return exitCode_; }
    // What the display shows now (the screen the run left, once it has ended).
    const DisplayState& display() const { return intro_.display.state; }
    std::uint64_t presented() const { return presented_; }

    // How many boundaries' pictures are kept for steps back.
    static constexpr std::size_t KeptPictures = 64;

    WebAudioOutput audio;
    WebClock clock;
    KeyBuffer keys;

private:
    // Boundary `n`: its picture when `present`, the music's due tick, the
    // card's samples, and the show up to its next boundary. False at the end.
    // `keep`: its picture is kept for steps back.
    bool stepBoundary(std::uint64_t n, bool present, bool keep = true);
    void finish();

    MusicControl music_;
    Intro intro_;
    ModuleImage module_;
    MachineChecks checks_;
    ConsoleText console_;
    const char* dataDirectory_;
    // The music timer's time for the show's time 0: the music keeps the
    // show's time, which a pause stops and a seek moves.
    MusicTimer::Clock::time_point musicEpoch_;
    std::optional<IntroRun> run_; // last: it ends before what it plays through
    // The pictures of the last boundaries stepped, for steps back: boundary
    // n's in slot n % KeptPictures.
    struct Kept {
        std::uint64_t boundary = 0;
        IndexedFrame picture;
    };
    std::vector<Kept> kept_ = std::vector<Kept>(KeptPictures);
    std::uint64_t viewed_ = 0; // the kept boundary on view after steps back; 0: the last one stepped
    std::uint64_t presented_ = 0;
    bool finished_ = false;
    int exitCode_ = 0;
};

} // namespace retrace
