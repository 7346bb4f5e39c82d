#include "capture/headless.h"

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
        if (boundary == at_)
            keys_.pushKey(0x1C0D); // Enter
    }

private:
    KeyBuffer& keys_;
    std::uint64_t at_;
};

} // namespace

HeadlessResult runHeadless(const HeadlessOptions& options)
{
    auto intro = std::make_unique<Intro>();
    // A fixed prompt, so that a trace does not depend on where it was made.
    intro->display.state = makeStartScreen("/retrace", "retrace");
    intro->show.dataDirectory = options.dataDirectory;

    VirtualClock clock;
    clock.setBoundaryLimit(options.lastBoundary);
    KeyBuffer keys;
    ScriptedKey key(keys, options.keyAt);
    if (options.keyAt == 0)
        keys.pushKey(0x1C0D);
    MusicControl music;
    if (options.audio) {
        music.output = options.audio;
        music.ticksFromFrameClock = true;
        options.audio->attach(music.player);
        clock.addSink(options.audio);
    }
    for (FrameSink* sink : options.sinks)
        clock.addSink(sink);
    clock.addSink(&key); // after the others: the key arrives once the boundary has been seen
    intro->display.clock = &clock;
    intro->keyboard = &keys;

    ModuleImage module;
    const MachineChecks checks{processorSupportsBuild, [] { return true; }};

    HeadlessResult result;
    result.exitCode = runIntro(*intro, music, module, checks, options.console, options.dataDirectory);
    result.boundaries = clock.boundaries();
    result.finalState = intro->display.state;
    return result;
}

} // namespace retrace
