// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A run of the show for its pictures alone: what the page's worker drives to
// make the pictures of boundaries before the ones the live run keeps. Silent,
// on virtual time, as the headless runs go, but advanced a slice of
// boundaries at a time, so that the worker can take a newer request between
// two slices, and go on forward from where it stands.
#include <cstdint>
#include <optional>

#include "display/presenter.h"
#include "music/music_control.h"
#include "shell/startup.h"
#include "show/keyboard.h"
#include "web/web_console.h"

namespace retrace {

class PictureRun {
public:
    // The viewer's key, BIOS code `key`, enters the buffer after boundary
    // `keyAt` (0: never), as it did in the live run.
    PictureRun(const char* dataDirectory, std::uint64_t keyAt, std::uint16_t key);
    PictureRun(const PictureRun&) = delete;
    PictureRun& operator=(const PictureRun&) = delete;

    // Advances through at most `slice` boundaries, up to `last`, handing the
    // picture of each boundary from `first` on to the page
    // (Module.retraceKeep). False once the run has ended.
    bool advance(std::uint64_t first, std::uint64_t last, std::uint64_t slice);
    // The last boundary the run has shown (0 before the first).
    std::uint64_t boundary() const { return boundary_; }
    bool ended() const { return ended_; }

private:
    Intro intro_;
    KeyBuffer keys_;
    MusicControl music_;
    ModuleImage module_;
    MachineChecks checks_;
    ConsoleText console_;
    IndexedFrame picture_;
    std::uint64_t keyAt_;
    std::uint16_t key_;
    std::uint64_t boundary_ = 0;
    bool ended_ = false;
    std::optional<IntroRun> run_; // last: it ends before what it plays through
};

} // namespace retrace
