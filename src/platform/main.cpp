// SPDX-License-Identifier: GPL-2.0-or-later
// The window program: reads its command line (platform/window_options.*),
// sets up the show, the sound and the window, plays the run ahead to a later
// start when asked (platform/window_start.*), lets the window drive the run
// (platform/window_show.*), and prints the credits to the terminal after a
// complete show.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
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
#include "headless/run_ahead_audio.h"
#include "platform/sdl_audio.h"
#include "platform/sdl_window.h"
#include "platform/timing_log.h"
#include "platform/window_options.h"
#include "platform/window_show.h"
#include "platform/window_start.h"
#include "shell/data_location.h"
#include "shell/end_screen.h"
#include "shell/module_loader.h"
#include "shell/start_screen.h"
#include "shell/startup.h"
#include "show/data_file.h"

namespace {

using namespace retrace;

// Set from the signal handler; the window's loop looks at it between events.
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

// For measuring the look: RETRACE_READBACK=BOUNDARY:FILE.png reads the
// window's picture of that boundary back from OpenGL.
void readBackWhenAsked(WindowShow& show)
{
    const char* asked = std::getenv("RETRACE_READBACK");
    if (asked == nullptr)
        return;
    const std::string text = asked;
    const auto colon = text.find(':');
    char* end = nullptr;
    const unsigned long long boundary = std::strtoull(text.c_str(), &end, 10);
    if (colon == std::string::npos || end != text.c_str() + colon || colon == 0 || colon + 1 == text.size()) {
        std::fprintf(stderr, "retrace: RETRACE_READBACK is BOUNDARY:FILE, not '%s'\n", asked);
        return;
    }
    show.readBackAt(boundary, text.substr(colon + 1));
}

std::string workingDirectory()
{
    std::error_code error;
    const auto path = std::filesystem::current_path(error);
    return error ? std::string() : path.string();
}

int usageError(const std::string& message)
{
    std::fprintf(stderr, "retrace: %s (see retrace --help)\n", message.c_str());
    return WindowUsageError;
}

} // namespace

int main(int argc, char** argv)
{
    WindowOptions options;
    if (const std::string wrong = readWindowOptions(argc, argv, options); !wrong.empty())
        return usageError(wrong);
    if (options.help) {
        printWindowUsage(stdout);
        return ExitSuccess;
    }

    // Signals are ours: SDL's own handlers would only turn them into a quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    catchTerminationSignals();

    const std::string promptDirectory = workingDirectory();
    const std::string promptCommand = commandAsTyped(argc, argv);
    auto intro = std::make_unique<Intro>();
    intro->display.state = makeStartScreen(promptDirectory, promptCommand);
    // Each data file from the first place that has it.
    const auto places = dataSearchPath(installedDataDirectory());
    intro->show.dataDirectory = findDataDirectory(DataFileName, places);
    const std::string moduleDirectory = findDataDirectory(ModuleFileName, places);

    std::uint64_t start = 0;
    {
        HeadlessOptions probe;
        probe.dataDirectory = intro->show.dataDirectory;
        probe.moduleDirectory = moduleDirectory;
        probe.promptDirectory = promptDirectory;
        probe.promptCommand = promptCommand;
        if (const std::string wrong = findStartBoundary(options, probe, start); !wrong.empty())
            return usageError(wrong);
    }

    // The sound card outlives the music control that plays through it.
    std::unique_ptr<AudioOutput> audio = makeSdlAudioOutput();
    std::optional<RunAheadAudio> ahead;
    auto music = std::make_unique<MusicControl>();
    music->output = audio.get();
    if (start != 0)
        ahead.emplace(*audio).attach(*music);
    ModuleImage module;
    KeyBuffer keys;
    intro->keyboard = &keys;

    SdlWindow window;
    const bool displayAvailable = SDL_Init(0) == 0 && window.open("Retrace", options.look);
    const MachineChecks checks{processorSupportsBuild, [displayAvailable] { return displayAvailable; }};
    if (!displayAvailable) {
        int exitCode = ExitFailure;
        {
            IntroRun run(*intro, *music, module, checks, stdout, moduleDirectory);
            run.advance(); // the display check ends the run before its first boundary
            exitCode = run.exitCode();
        }
        music.reset();
        ahead.reset();
        audio.reset();
        SDL_Quit();
        return exitCode;
    }

#if defined(__linux__)
    // Boundaries are timed waits: let them wake on the deadline, not up to
    // the default 50 us after it.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    const char* timingPath = std::getenv("RETRACE_TIMING_LOG");
    TimingLog timing(timingPath ? timingPath : "");
    RealtimeClock clock;
    timing.attach(clock);
    WindowShow show(window, clock, keys, music->timer, timing, TerminationSignalled);
    readBackWhenAsked(show);

    int exitCode = ExitSuccess;
    bool completed = false;
    {
        IntroRun run(*intro, *music, module, checks, stdout, moduleDirectory);
        if (start == 0) {
            // The prompt is on the screen before the first boundary.
            show.show(intro->display.state, 0);
            timing.firstPresented();
            completed = show.play(run);
        } else {
            const auto begun = std::chrono::steady_clock::now();
            if (playAhead(run, keys, start, *ahead)) {
                timing.ranAhead(start, std::chrono::steady_clock::now() - begun);
                show.show(run.shown(), start);
                timing.firstPresented();
                // The clock and the sound start once the first picture is
                // up, however long the window took to draw it.
                goOnFrom(start, *ahead, clock);
                completed = show.play(run, start);
            }
        }
        exitCode = run.exitCode();
    }

    music.reset();
    ahead.reset();
    audio.reset();
    // A show that ran to its end leaves the credits on the screen; one ended
    // early closes at once.
    completed = completed && exitCode == ExitSuccess;
    if (completed)
        show.holdCredits(intro->display.state);
    window.close();
    SDL_Quit();

    timing.write();
    if (completed)
        printEndScreen(intro->display.state, stdout, ::isatty(STDOUT_FILENO) != 0);
    std::fflush(stdout);
    return exitCode;
}
