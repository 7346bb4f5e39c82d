// SPDX-License-Identifier: GPL-2.0-or-later
#include "web/web_run.h"

#include "shell/start_screen.h"
#include "web/web_picture.h"

namespace retrace {

LiveRun::LiveRun(int deviceRate, const char* dataDirectory, const char* promptDirectory, const char* promptCommand)
    : audio(deviceRate), checks_{[] { return true; }, [] { return true; }}, dataDirectory_(dataDirectory)
{
    music_.output = &audio;
    audio.followShow(clock);
    intro_.display.state = makeStartScreen(promptDirectory, promptCommand);
    intro_.show.dataDirectory = dataDirectory;
    intro_.keyboard = &keys;
}

void LiveRun::start()
{
    presentOnCanvas(intro_.display.state, 0);
    run_.emplace(intro_, music_, module_, checks_, console_.file(), dataDirectory_);
    if (!run_->advance())
        finish();
}

bool LiveRun::step()
{
    if (finished_ || !run_)
        return false;
    while (clock.due(clock.lastBoundary() + 1)) {
        const std::uint64_t boundary = clock.lastBoundary() + 1;
        clock.beginStep(boundary);
        // Only the last boundary due is drawn: the others would never be seen.
        if (!clock.due(boundary + 1)) {
            const double drawing = presentOnCanvas(run_->shown(), boundary);
            if (drawing >= 0) {
                clock.leaveOutOfStep(drawing); // the program's time leaves out the page's drawing
                ++presented_;
            }
        }
        music_.timer.runDueTick();
        audio.pump();
        const bool more = run_->advance();
        clock.endStep();
        if (!more) {
            finish();
            return false;
        }
    }
    return true;
}

void LiveRun::finish()
{
    exitCode_ = run_->exitCode();
    if (exitCode_ != ExitSuccess)
        printToTextScreen(intro_.display.state, console_.text());
    finished_ = true;
    presentOnCanvas(intro_.display.state, clock.lastBoundary() + 1);
}

} // namespace retrace
