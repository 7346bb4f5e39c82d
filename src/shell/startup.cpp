// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/startup.h"

#include "shell/end_screen.h"
#include "shell/module_loader.h"
#include "show/sequencer.h"

namespace retrace {

namespace {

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
    __builtin_cpu_init();
    bool ok = __builtin_cpu_supports("sse2");
#if defined(__SSE4_2__)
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

int runIntro(Intro& intro, MusicControl& music, ModuleImage& module, const MachineChecks& checks,
             std::FILE* console, const std::string& moduleDirectory)
{
    if (!checks.processorSupported())
        return abortWithMessage(console, ProcessorMessage);
    if (!checks.displayAvailable())
        return abortWithMessage(console, DisplayMessage);

    detectMusicDevice(music); // the show runs the same, silent, without a device
    const std::string path = moduleDirectory.empty() ? ModuleFileName : moduleDirectory + "/" + ModuleFileName;
    const int loaded = loadModule(path, module);
    if (loaded == FileError)
        return abortWithMessage(console, FileMessage);
    if (loaded != Loaded)
        return abortWithMessage(console, MemoryMessage);

    startMusic(music, module);
    try {
        Show(intro);
        fadeMusicOut(intro.display, module);
    } catch (const StopRequested&) {
        // Asked to end early: stop the music the same way and leave quietly.
        stopMusic(music);
        closeDataFile(intro.show.dataFile);
        return ExitSuccess;
    }
    stopMusic(music);
    showEndScreen(intro.display.state);
    return ExitSuccess;
}

} // namespace retrace
