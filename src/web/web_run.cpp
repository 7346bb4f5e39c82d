// SPDX-License-Identifier: GPL-2.0-or-later
#include "web/web_run.h"

#include <chrono>

#include "shell/start_screen.h"
#include "web/web_picture.h"

namespace retrace {

// The music's output is bound to `audio` and the sound card follows `clock`, so both run on the
// show's time. The epoch taken here is the music timer's time for show time 0. `run_` stays empty
// until start(), so every stepping call returns false before then.
LiveRun::LiveRun(int deviceRate, const char* dataDirectory, const char* promptDirectory, const char* promptCommand)
    : audio(deviceRate), checks_{[] { return true; }, [] { return true; }}, dataDirectory_(dataDirectory)
{
    musicEpoch_ = MusicTimer::Clock::now();
    music_.output = &audio;
    audio.followShow(clock);
    intro_.display.state = makeStartScreen(promptDirectory, promptCommand);
    intro_.show.dataDirectory = dataDirectory;
    intro_.keyboard = &keys;
}

void LiveRun::start()
{
    // The start screen goes to the canvas first. Only then is the run built on `intro_` and the
    // rest, and it advances to its first boundary; a run that cannot reach one is finished at
    // once.
    presentOnCanvas(intro_.display.state, 0);
    run_.emplace(intro_, music_, module_, checks_, console_.file(), dataDirectory_);
    if (!run_->advance())
        finish();
}

bool LiveRun::stepBoundary(std::uint64_t n, bool present, bool keep)
{
    clock.beginStep(n);
    viewed_ = 0;
    // Boundary n's picture goes into slot n % KeptPictures, replacing the one 64 boundaries older:
    // boundary 70 replaces boundary 6. Presenting reads back from that slot, so a presented
    // boundary is always captured, even when `keep` is false.
    if (keep || present) {
        Kept& kept = kept_[n % KeptPictures];
        kept.boundary = n;
        presentIndexedFrame(run_->shown(), n, kept.picture);
    }
    if (present) {
        const double drawing = presentOnCanvas(kept_[n % KeptPictures].picture);
        // The drawing time is left out of the show's time, and the boundary counted as presented,
        // only when the canvas returns a non-negative time.
        if (drawing >= 0) {
            clock.leaveOutOfStep(drawing); // the program's time leaves out the page's drawing
            ++presented_;
        }
    }
    const auto showTime = std::chrono::duration<double, std::milli>(clock.showMillis());
    // The music's due tick is run at the epoch plus the show's milliseconds. Because of this, a
    // pause that holds the show's time also holds the music, and a seek moves it.
    music_.timer.runDueTick(musicEpoch_ + std::chrono::duration_cast<MusicTimer::Clock::duration>(showTime));
    audio.pump();
    const bool more = run_->advance();
    clock.endStep();
    if (!more)
        finish();
    return more;
}

bool LiveRun::step()
{
    if (finished_ || !run_)
        return false;
    // Suppose boundary 10 was the last stepped and boundaries up to 13 are now due. Then 11 and 12
    // are stepped without drawing and 13 is drawn. Every one of them is kept.
    while (clock.due(clock.lastBoundary() + 1)) {
        const std::uint64_t boundary = clock.lastBoundary() + 1;
        // Only the last boundary due is drawn: the others would never be seen.
        if (!stepBoundary(boundary, !clock.due(boundary + 1)))
            return false;
    }
    return true;
}

bool LiveRun::seek(std::uint64_t n)
{
    // Each boundary is held at before it is stepped. Pictures are kept only when b + 64 > n:
    // seeking to 100 keeps 37..100, the same range that oldestKept() then reports.
    for (std::uint64_t b = clock.lastBoundary() + 1; b <= n; ++b) {
        if (finished_ || !run_)
            return false;
        clock.holdAt(b);
        if (!stepBoundary(b, b == n, b + KeptPictures > n))
            return false;
    }
    return !finished_;
}

bool LiveRun::stepBack()
{
    const std::uint64_t back = viewed() - 1;
    // A kept slot counts only while its recorded boundary equals `back`. A later boundary that
    // fell into the same slot makes the step back fail.
    if (finished_ || !run_ || back < 1 || kept_[back % KeptPictures].boundary != back)
        return false;
    viewed_ = back;
    presentOnCanvas(kept_[back % KeptPictures].picture);
    return true;
}

bool LiveRun::viewKept(std::uint64_t n)
{
    if (finished_ || !run_ || n < 1 || n > clock.lastBoundary() || kept_[n % KeptPictures].boundary != n)
        return false;
    // Viewing the last boundary stepped clears `viewed_` back to 0, the live view.
    viewed_ = n < clock.lastBoundary() ? n : 0;
    presentOnCanvas(kept_[n % KeptPictures].picture);
    return true;
}

std::uint64_t LiveRun::oldestKept() const
{
    std::uint64_t oldest = clock.lastBoundary();
    if (oldest == 0 || kept_[oldest % KeptPictures].boundary != oldest)
        return 0;
    // The walk goes back while the slots match and the span stays under 64. With boundary 100 last
    // and all kept, it stops at 37, since 100 - 36 would be 64.
    while (oldest > 1 && clock.lastBoundary() - (oldest - 1) < KeptPictures &&
           kept_[(oldest - 1) % KeptPictures].boundary == oldest - 1)
        --oldest;
    return oldest;
}

bool LiveRun::stepOne()
{
    if (finished_ || !run_)
        return false;
    if (viewed_ != 0) {
        // Suppose boundary 50 was the last stepped and 49 is on view. Then 49 + 1 < 50 fails,
        // `viewed_` becomes 0, and boundary 50 is shown.
        viewed_ = viewed_ + 1 < clock.lastBoundary() ? viewed_ + 1 : 0;
        presentOnCanvas(kept_[viewed() % KeptPictures].picture);
        return true;
    }
    const std::uint64_t next = clock.lastBoundary() + 1;
    clock.holdAt(next);
    return stepBoundary(next, true);
}

void LiveRun::finish()
{
    exitCode_ = run_->exitCode();
    // A run that ended without success prints its console text onto the display's text screen. Its
    // final screen is then presented one boundary past the last.
    if (exitCode_ != ExitSuccess)
        printToTextScreen(intro_.display.state, console_.text());
    finished_ = true;
    presentOnCanvas(intro_.display.state, clock.lastBoundary() + 1);
}

} // namespace retrace
