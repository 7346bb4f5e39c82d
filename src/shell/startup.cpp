// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/startup.h"

#include <utility>

#include "shell/end_screen.h"
#include "shell/module_loader.h"
#include "show/sequencer.h"

namespace retrace {

namespace {

// The message is flushed so it is out before the program returns ExitFailure.
int abortWithMessage(std::FILE* console, const char* message)
{
    std::fputs(message, console);
    std::fflush(console);
    return ExitFailure;
}

} // namespace

bool processorSupportsBuild()
{
#if defined(__x86_64__) || defined(__i386__)
    // __builtin_cpu_init fills in what __builtin_cpu_supports reads, so it must come first.
    __builtin_cpu_init();
    bool ok = __builtin_cpu_supports("sse2");
#if defined(__SSE4_2__)
    // Each extension the build was compiled to use is also required of the processor running it.
    // On other architectures the answer is true.
    ok = ok && __builtin_cpu_supports("sse4.2");
#endif
#if defined(__AVX2__)
    ok = ok && __builtin_cpu_supports("avx2");
#endif
    return ok;
#else
    return true;
#endif
}

IntroRun::IntroRun(Intro& intro, MusicControl& music, ModuleImage& module, const MachineChecks& checks,
                   std::FILE* console, std::string moduleDirectory)
    : intro_(intro), music_(music), module_(module), checks_(checks), console_(console),
      moduleDirectory_(std::move(moduleDirectory)), routine_(run())
{
}

IntroRun::~IntroRun()
{
    // If the run has not ended, its music stops and the data file closes here.
    stop();
}

Routine IntroRun::run()
{
    // The checks run in order: processor, display, then module. Each failure sets exitCode_ and
    // ends the routine.
    if (!checks_.processorSupported()) {
        exitCode_ = abortWithMessage(console_, ProcessorMessage);
        co_return;
    }
    if (!checks_.displayAvailable()) {
        exitCode_ = abortWithMessage(console_, DisplayMessage);
        co_return;
    }

    detectMusicDevice(music_); // the show runs the same, silent, without a device
    const std::string path = moduleDirectory_.empty() ? ModuleFileName : moduleDirectory_ + "/" + ModuleFileName;
    const int loaded = loadModule(path, module_);
    if (loaded == FileError) {
        exitCode_ = abortWithMessage(console_, FileMessage);
        co_return;
    }
    // Any result that is neither Loaded nor FileError gets the memory message.
    if (loaded != Loaded) {
        exitCode_ = abortWithMessage(console_, MemoryMessage);
        co_return;
    }

    startMusic(music_, module_);
    // This tells stop() whether music is playing and must be stopped.
    musicStarted_ = true;
    co_await Show(intro_);
    co_await fadeMusicOut(intro_.display, module_);
    musicStarted_ = false;
    stopMusic(music_);
    showEndScreen(intro_.display.state);
    exitCode_ = ExitSuccess;
}

// Once the routine has finished or been stopped, this answers false for good.
bool IntroRun::advance()
{
    if (ended_)
        return false;
    if (routine_.advance())
        return true;
    ended_ = true;
    return false;
}

void IntroRun::stop()
{
    // A run that advance() has already seen end is left as it is.
    if (ended_)
        return;
    ended_ = true;
    // Replacing the routine destroys the suspended coroutine and its frames.
    routine_ = Routine(); // the show's frames go, innermost first
    // Stop the music the same way as at the end, and leave quietly.
    if (musicStarted_) {
        musicStarted_ = false;
        stopMusic(music_);
    }
    closeDataFile(intro_.show.dataFile);
    // An interrupted run still reports success.
    exitCode_ = ExitSuccess;
}

} // namespace retrace
