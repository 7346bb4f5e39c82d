// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A window that starts later than the program's start (--from, --scene).
// Before any window opens, the boundary is found as retrace-capture finds
// its --from and --scene, by a run with nothing watching; then the window's
// own run is played ahead to it on the virtual clock, silently and as fast
// as it goes, and goes on from there in real time with its music.
#include <cstdint>
#include <string>

#include "headless/headless.h"
#include "platform/window_options.h"

namespace retrace {

class IntroRun;
class KeyBuffer;
class RealtimeClock;
class RunAheadAudio;

// The boundary `options` start the window at, into `boundary` (0: the
// program's start). `probe` names the run's data files and prompt. Empty
// when it is found; otherwise what is wrong, in one line: a boundary past
// the show's last, a scene the show does not reach. A run that cannot start
// (no module) is left to the window's own run to report, from the start.
std::string findStartBoundary(const WindowOptions& options, HeadlessOptions probe, std::uint64_t& boundary);

// Plays `run` ahead through `boundary`, its music on `audio`. False when
// the run ended before it.
bool playAhead(IntroRun& run, KeyBuffer& keys, std::uint64_t boundary, RunAheadAudio& audio);

// The run played ahead to `boundary`, its picture on the screen, goes on in
// real time: now is that boundary's moment on `clock`, and the music plays
// on through the device from there.
void goOnFrom(std::uint64_t boundary, RunAheadAudio& audio, RealtimeClock& clock);

} // namespace retrace
