// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/window_start.h"

#include <cstdio>

#include "display/realtime_clock.h"
#include "headless/run_ahead_audio.h"
#include "show/sequencer.h"

namespace retrace {

// A silent headless run measures where the start lies. On success boundary holds it. It stays 0
// with an empty message when no later start was asked for or the probe run failed, which leaves
// the window's own run to report the failure.
std::string findStartBoundary(const WindowOptions& options, HeadlessOptions probe, std::uint64_t& boundary)
{
    boundary = 0;
    if (!options.startsLater())
        return {};
    // The window's run says what it has to say about the start itself.
    std::FILE* quiet = std::fopen("/dev/null", "w");
    probe.console = quiet ? quiet : stderr;
    probe.keyAt = 0;
    probe.lastBoundary = options.from; // a scene's start needs the whole run
    const HeadlessResult measured = measureHeadless(probe);
    if (quiet)
        std::fclose(quiet);
    if (measured.exitCode != 0)
        return {};
    if (options.scene != 0) {
        boundary = measured.sceneStarts[std::size_t(options.scene - 1)];
        if (boundary == 0)
            return std::string("option --scene: the show does not reach the scene '") + SceneNames[options.scene - 1] +
                   "'";
        return {};
    }
    // For example, --from 9000 in a show of 8000 boundaries is refused, while --from equal to the
    // last boundary is accepted.
    if (measured.boundaries < options.from)
        return "option --from " + std::to_string(options.from) + " is past the show's last boundary, " +
               std::to_string(measured.boundaries);
    boundary = options.from;
    return {};
}

bool playAhead(IntroRun& run, KeyBuffer& keys, std::uint64_t boundary, RunAheadAudio& audio)
{
    return runAhead(run, keys, boundary, {&audio});
}

void goOnFrom(std::uint64_t boundary, RunAheadAudio& audio, RealtimeClock& clock)
{
    // The clock is set to the played-ahead boundary before the audio goes live.
    clock.startAt(boundary);
    audio.goLive();
}

} // namespace retrace
