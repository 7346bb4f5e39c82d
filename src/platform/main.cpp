// SPDX-License-Identifier: GPL-2.0-or-later
// The window program: sets up the show, the sound and the window, lets the
// window drive the run (platform/window_show.*), and prints the credits to
// the terminal after a complete show.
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
#include "platform/sdl_window.h"
#include "platform/timing_log.h"
#include "platform/window_show.h"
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

constexpr int UsageExit = 2; // a command line the program cannot take, as retrace-capture

// The window's options: `--look sharp|vga`. False, with the reason on
// standard error, for anything else.
bool readOptions(int argc, char** argv, WindowLook& look)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        std::string value;
        if (option == "--look" && i + 1 < argc)
            value = argv[++i];
        else if (option.starts_with("--look="))
            value = option.substr(7);
        else if (option == "--look")
            value = "";
        else {
            std::fprintf(stderr, "retrace: unknown option '%s'; retrace takes --look sharp|vga\n", option.c_str());
            return false;
        }
        if (value == "sharp")
            look = WindowLook::Sharp;
        else if (value == "vga")
            look = WindowLook::Vga;
        else {
            std::fprintf(stderr, "retrace: --look takes sharp or vga, not '%s'\n", value.c_str());
            return false;
        }
    }
    return true;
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

} // namespace

int main(int argc, char** argv)
{
    // Signals are ours: SDL's own handlers would only turn them into a quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    WindowLook look = WindowLook::Sharp;
    if (!readOptions(argc, argv, look))
        return UsageExit;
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
    const bool displayAvailable = SDL_Init(0) == 0 && window.open("Retrace", look);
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
    const char* timingPath = std::getenv("RETRACE_TIMING_LOG");
    TimingLog timing(timingPath ? timingPath : "");
    RealtimeClock clock;
    timing.attach(clock);
    intro->display.clock = &clock;
    WindowShow show(window, clock, keys, music->timer, timing, TerminationSignalled);
    readBackWhenAsked(show);

    // The prompt is on the screen before the first boundary.
    show.show(intro->display.state, 0);
    timing.firstPresented();

    int exitCode = ExitSuccess;
    bool completed = false;
    {
        IntroRun run(*intro, *music, module, checks, stdout, moduleDirectory);
        completed = show.play(run);
        exitCode = run.exitCode();
    }

    music.reset();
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
