// SPDX-License-Identifier: GPL-2.0-or-later
#include "headless/headless.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "shell/start_screen.h"
#include "shell/startup.h"

namespace retrace {

namespace {

// Puts the viewer's key into the buffer right after boundary `at`.
class ScriptedKey final : public FrameSink {
public:
    ScriptedKey(KeyBuffer& keys, std::uint64_t at) : keys_(keys), at_(at) {}
    void onFrameBoundary(std::uint64_t boundary, const DisplayState&) override
    {
        // Fires on one boundary only, the one equal to at_. A keyAt of 0 is covered instead by
        // runHeadless putting the key in before the run starts.
        if (boundary == at_)
            keys_.pushKey(ViewerKey);
    }

private:
    KeyBuffer& keys_;
    std::uint64_t at_;
};

// Notes the boundary at which each scene begins.
class SceneWatch final : public FrameSink {
public:
    SceneWatch(const Intro& intro, std::array<std::uint64_t, SceneCount>& starts) : intro_(intro), starts_(starts) {}
    void onFrameBoundary(std::uint64_t boundary, const DisplayState&) override
    {
        // The show's scene is read after the boundary has passed. The first boundary seen with a
        // given scene is kept, and later ones leave the slot alone because it is no longer 0. For
        // example, if scene 3 is first seen at boundary 120, starts_[2] stays 120. Scene numbers
        // outside 1..SceneCount are ignored.
        const int scene = intro_.show.scene;
        if (scene >= 1 && scene <= SceneCount && starts_[std::size_t(scene - 1)] == 0)
            starts_[std::size_t(scene - 1)] = boundary;
    }

private:
    const Intro& intro_;
    std::array<std::uint64_t, SceneCount>& starts_;
};

bool stopRequested(const std::atomic<int>* stop)
{
    // A null pointer means there is no stop flag. Any non-zero value ends the run.
    return stop && stop->load(std::memory_order_relaxed) != 0;
}

} // namespace

bool driveHeadless(IntroRun& run, VirtualClock& clock, FrameAudioRenderer* audio, const HeadlessLimit& limit)
{
    while (run.advance()) {
        // The limit is checked after advance() has run the show up to its next boundary but before
        // that boundary is waited for. With lastBoundary 100, the sinks see boundaries 1 to 100
        // and the run is stopped before 101.
        if ((limit.lastBoundary != 0 && clock.boundaries() >= limit.lastBoundary) || stopRequested(limit.stop)) {
            run.stop();
            return false;
        }
        const std::uint64_t boundary = clock.waitBoundary();
        // The sound before the picture, the order a video's muxer takes them in.
        if (audio)
            audio->onFrameBoundary(boundary, run.shown());
        clock.present(boundary, run.shown());
    }
    return true;
}

std::uint64_t boundariesIn(double seconds)
{
    return seconds > 0 ? std::uint64_t(std::llround(seconds * FrameRateHz)) : 0;
}

HeadlessResult runHeadless(const HeadlessOptions& options)
{
    auto intro = std::make_unique<Intro>();
    intro->display.state = makeStartScreen(options.promptDirectory, options.promptCommand);
    intro->show.dataDirectory = options.dataDirectory;

    VirtualClock clock;
    KeyBuffer keys;
    ScriptedKey key(keys, options.keyAt);
    // The key is already waiting when the show first reads the buffer, since no boundary passes
    // before the run starts.
    if (options.keyAt == 0)
        keys.pushKey(ViewerKey);
    MusicControl music;
    if (options.audio) {
        music.output = options.audio;
        // The music's timer ticks are then run by the renderer's step at each boundary, not by a
        // real-time timer.
        music.ticksFromFrameClock = true;
        options.audio->attach(music.player);
    }
    for (FrameSink* sink : options.sinks)
        clock.addSink(sink);
    clock.addSink(&key); // after the others: the key arrives once the boundary has been seen
    HeadlessResult result;
    SceneWatch scenes(*intro, result.sceneStarts);
    // Added last, so it sees each boundary after every other sink, the scripted key included.
    clock.addSink(&scenes);
    intro->keyboard = &keys;

    ModuleImage module;
    // The second check always passes.
    const MachineChecks checks{processorSupportsBuild, [] { return true; }};
    bool completed = false;
    {
        IntroRun run(*intro, music, module, checks, options.console,
                     options.moduleDirectory.empty() ? options.dataDirectory : options.moduleDirectory);
        completed = driveHeadless(run, clock, options.audio, {options.lastBoundary, options.stop});
        // The run is destroyed at the end of this block, before the boundary count and display
        // state are read.
        result.exitCode = run.exitCode();
    }
    result.boundaries = clock.boundaries();
    result.finalState = intro->display.state;

    // Only a run that reached the end screen holds it; one ended at
    // `lastBoundary` or by the stop flag was stopped on the way.
    if (result.exitCode == ExitSuccess && completed) {
        std::uint64_t held = options.holdBoundaries;
        if (options.lastBoundary != 0)
            held = std::min(held, options.lastBoundary - result.boundaries);
        while (result.heldBoundaries < held && !stopRequested(options.stop)) {
            ++result.heldBoundaries;
            // Held boundaries are numbered on from the run's last one (481, 482 and so on after
            // 480), and each shows the same final state.
            for (FrameSink* sink : options.holdSinks)
                sink->onFrameBoundary(result.boundaries + result.heldBoundaries, result.finalState);
        }
    }
    return result;
}

bool runAhead(IntroRun& run, KeyBuffer& keys, std::uint64_t n, const std::vector<FrameSink*>& sinks)
{
    VirtualClock clock;
    for (FrameSink* sink : sinks)
        clock.addSink(sink);
    // The key is in the buffer before the first boundary, as in the run retrace-capture makes.
    keys.pushKey(ViewerKey);
    while (clock.boundaries() < n) {
        if (!run.advance())
            return false;
        clock.waitFrame(run.shown());
    }
    // Nothing else reaches the buffer while the run is played ahead.
    if (keys.keyWaiting())
        keys.readKey();
    return true;
}

HeadlessResult measureHeadless(const HeadlessOptions& options)
{
    // Only the watchers are stripped from the copy. holdBoundaries and stop still apply, so the
    // hold is counted with nothing shown.
    HeadlessOptions quiet = options;
    quiet.sinks.clear();
    quiet.holdSinks.clear();
    quiet.audio = nullptr;
    return runHeadless(quiet);
}

} // namespace retrace
