// SPDX-License-Identifier: GPL-2.0-or-later
#include "web/web_timeline.h"

#include "headless/headless.h"
#include "web/web_console.h"

namespace retrace {

SceneMarks measureScenes(const char* dataDirectory)
{
    ConsoleText console;
    HeadlessOptions options;
    options.dataDirectory = dataDirectory;
    options.console = console.file();
    // The key waits from the start: it changes only how long the closing
    // picture pulses, after its scene has begun.
    options.keyAt = 0;
    SceneMarks marks;
    marks.starts = measureHeadless(options).sceneStarts;
    return marks;
}

} // namespace retrace
