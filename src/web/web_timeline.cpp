// SPDX-License-Identifier: GPL-2.0-or-later
#include "web/web_timeline.h"

#include <memory>

#include "music/music_control.h"
#include "shell/start_screen.h"
#include "shell/startup.h"
#include "web/web_console.h"

namespace retrace {

namespace {

// Far beyond the show's length: a data file that never lets a scene end
// costs no more than this.
constexpr std::uint64_t MostBoundaries = 200'000;

} // namespace

SceneMarks measureScenes(const char* dataDirectory, const char* promptDirectory, const char* promptCommand)
{
    SceneMarks marks;
    auto intro = std::make_unique<Intro>();
    intro->display.state = makeStartScreen(promptDirectory, promptCommand);
    intro->show.dataDirectory = dataDirectory;
    KeyBuffer keys;
    intro->keyboard = &keys;
    MusicControl music; // no output: silent
    ModuleImage module;
    const MachineChecks checks{[] { return true; }, [] { return true; }};
    ConsoleText console;
    IntroRun run(*intro, music, module, checks, console.file(), dataDirectory);
    int scene = 0;
    // After each advance the display is what the next boundary shows.
    for (std::uint64_t boundary = 1; boundary <= MostBoundaries && run.advance(); ++boundary) {
        if (intro->show.scene == scene || intro->show.scene < 1 || intro->show.scene > SceneCount)
            continue;
        scene = intro->show.scene;
        marks.starts[std::size_t(scene - 1)] = boundary;
        if (scene == SceneCount)
            break;
    }
    run.stop();
    return marks;
}

} // namespace retrace
