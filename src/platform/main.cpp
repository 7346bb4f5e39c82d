// SPDX-License-Identifier: GPL-2.0-or-later
// The window program: the show runs on the main thread, paced by the
// real-time frame clock. Right after each boundary, before the show goes on,
// the window takes its events (the keyboard, the window's close, the
// terminal's signals) and shows the frame of that boundary, and the music
// timer's tick runs if one has fallen due: one wake a frame does all of it.
// After a complete show the credits stay in the window until the viewer is
// done with them.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <SDL.h>

#include "display/presenter.h"
#include "display/realtime_clock.h"
#include "music/music_timer.h"
#include "platform/sdl_audio.h"
#include "platform/sdl_keys.h"
#include "platform/sdl_window.h"
#include "platform/timing_log.h"
#include "shell/data_location.h"
#include "shell/end_screen.h"
#include "shell/module_loader.h"
#include "shell/start_screen.h"
#include "shell/startup.h"
#include "show/data_file.h"

namespace {

using namespace retrace;

// Set from the signal handler; the event loop looks at it between events.
std::atomic<bool> TerminationSignalled = false;
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onTerminationSignal(int)
{
    TerminationSignalled.store(true);
}

void catchTerminationSignals()
{
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// The prompt line the intro appears to have been typed at.
std::string commandAsTyped(int argc, char** argv)
{
    std::string command;
    for (int i = 0; i < argc; ++i) {
        if (i > 0)
            command += ' ';
        command += argv[i];
    }
    return command;
}

std::string workingDirectory()
{
    std::error_code error;
    const auto path = std::filesystem::current_path(error);
    return error ? std::string() : path.string();
}

// SDL is asked for events at least this often, about once a second, for its
// own upkeep.
constexpr int FramesBetweenUpkeep = 64;

// At each boundary, on the show's thread: the window's events, the
// boundary's frame in the window, then the music's due tick.
class WindowPresenter final : public FrameSink {
public:
    WindowPresenter(SdlWindow& window, KeyBuffer& keys, MusicTimer& timer) : window_(window), keys_(keys), timer_(timer)
    {
    }
    void attach(RealtimeClock& clock) { clock_ = &clock; }

    void onFrameBoundary(std::uint64_t boundary, const DisplayState& shown) override
    {
        takeEvents();
        show(shown, boundary);
        // The sound is mixed well ahead of the card, so a tick that waits
        // for this wake, at most a frame, is never heard late.
        timer_.runDueTick();
    }

    // The picture before the first boundary.
    void show(const DisplayState& shown, std::uint64_t boundary = 0)
    {
        presentIndexedFrame(shown, boundary, image_);
        window_.present(image_);
    }

private:
    void takeEvents()
    {
        // Most frames nothing comes but the server's word on the frame before,
        // which the window takes itself. SDL is asked only when more came,
        // and now and then for its own upkeep (it keeps the screen saver off).
        const bool ask = window_.eventsMayWait() || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE ||
                         ++quietFrames_ >= FramesBetweenUpkeep;
        if (ask)
            pollEvents();
        // The show ends at its next wait.
        if (TerminationSignalled.load())
            clock_->requestStop();
    }

    void pollEvents()
    {
        quietFrames_ = 0;
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            switch (event.type) {
            case SDL_QUIT:
                clock_->requestStop();
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                    clock_->requestStop();
                else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                         event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                    window_.presentAgain();
                break;
            case SDL_RENDER_TARGETS_RESET:
            case SDL_RENDER_DEVICE_RESET:
                window_.dropTextures();
                window_.presentAgain();
                break;
            case SDL_KEYDOWN:
                if (event.key.repeat != 0)
                    break;
                if (isFullscreenToggle(event.key.keysym)) {
                    window_.toggleFullscreen();
                    break;
                }
                if (const auto code = biosKeyCode(event.key.keysym))
                    keys_.pushKey(*code); // a full buffer drops the press, as the BIOS does
                break;
            default:
                break;
            }
        }
    }

    SdlWindow& window_;
    KeyBuffer& keys_;
    MusicTimer& timer_;
    int quietFrames_ = 0; // since SDL last took events
    RealtimeClock* clock_ = nullptr;
    IndexedFrame image_; // handed to the window, which gives back the picture before
};

// What ends the held credits screen, from one of the window's events.
enum class HoldEvent { None, Ended };

HoldEvent takeHoldEvent(const SDL_Event& event, SdlWindow& window)
{
    switch (event.type) {
    case SDL_QUIT:
    case SDL_MOUSEBUTTONDOWN:
        return HoldEvent::Ended;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE)
            return HoldEvent::Ended;
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            window.presentAgain();
        return HoldEvent::None;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
        window.dropTextures();
        window.presentAgain();
        return HoldEvent::None;
    case SDL_KEYDOWN:
        if (event.key.repeat != 0)
            return HoldEvent::None;
        if (isFullscreenToggle(event.key.keysym)) {
            window.toggleFullscreen();
            return HoldEvent::None;
        }
        // A key the BIOS would buffer; a modifier alone is not one.
        return biosKeyCode(event.key.keysym) ? HoldEvent::Ended : HoldEvent::None;
    default:
        return HoldEvent::None;
    }
}

// The credits stay in the window as the display shows text mode until the
// viewer is done with them: a key, a click, the window's close or Ctrl+C.
// The picture changes only when the cursor or the blinking cells do, every
// CursorBlinkFrames boundaries (the cells' own phase is twice as long);
// between those the program sleeps in SDL's wait for events.
void holdEndScreen(const DisplayState& screen, const RealtimeClock& clock, WindowPresenter& presenter,
                   SdlWindow& window)
{
    while (!TerminationSignalled.load()) {
        const std::uint64_t now = clock.boundariesPassed();
        presenter.show(screen, now);
        const std::uint64_t next = (now / CursorBlinkFrames + 1) * CursorBlinkFrames;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(clock.boundaryTime(next) -
                                                                       RealtimeClock::Clock::now());
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, std::max(1, int(left.count()))) == 0)
            continue;
        do {
            if (takeHoldEvent(event, window) == HoldEvent::Ended)
                return;
        } while (SDL_PollEvent(&event) != 0);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Signals are ours: SDL's own handlers would only turn them into a quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    catchTerminationSignals();

    auto intro = std::make_unique<Intro>();
    intro->display.state = makeStartScreen(workingDirectory(), commandAsTyped(argc, argv));
    // The sound card outlives the music control that plays through it.
    std::unique_ptr<AudioOutput> audio = makeSdlAudioOutput();
    auto music = std::make_unique<MusicControl>();
    music->output = audio.get();
    ModuleImage module;
    KeyBuffer keys;
    intro->keyboard = &keys;
    // Each data file from the first place that has it.
    const auto places = dataSearchPath(installedDataDirectory());
    intro->show.dataDirectory = findDataDirectory(DataFileName, places);
    const std::string moduleDirectory = findDataDirectory(ModuleFileName, places);

    SdlWindow window;
    const bool displayAvailable = SDL_Init(0) == 0 && window.open("Retrace");
    const MachineChecks checks{processorSupportsBuild, [displayAvailable] { return displayAvailable; }};
    if (!displayAvailable) {
        VirtualClock clock; // never reached: the display check ends the run first
        intro->display.clock = &clock;
        const int exitCode = runIntro(*intro, *music, module, checks, stdout, moduleDirectory);
        music.reset();
        audio.reset();
        SDL_Quit();
        return exitCode;
    }

#if defined(__linux__)
    // Boundaries are timed waits: let them wake on the deadline, not up to
    // the default 50 us after it.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    WindowPresenter presenter(window, keys, music->timer);
    const char* timingPath = std::getenv("RETRACE_TIMING_LOG");
    TimingLog timing(presenter, timingPath ? timingPath : "");
    RealtimeClock clock(timing.enabled() ? static_cast<FrameSink*>(&timing) : &presenter);
    presenter.attach(clock);
    timing.attach(clock);
    intro->display.clock = &clock;

    // The prompt is on the screen before the first boundary.
    presenter.show(intro->display.state);
    timing.firstPresented();

    const int exitCode = runIntro(*intro, *music, module, checks, stdout, moduleDirectory);

    music.reset();
    audio.reset();
    // A show that ran to its end leaves the credits on the screen; one ended
    // early closes at once.
    const bool completed = exitCode == ExitSuccess && !clock.stopRequested();
    if (completed)
        holdEndScreen(intro->display.state, clock, presenter, window);
    window.close();
    SDL_Quit();

    timing.write();
    if (completed)
        printEndScreen(intro->display.state, stdout, ::isatty(STDOUT_FILENO) != 0);
    std::fflush(stdout);
    return exitCode;
}
