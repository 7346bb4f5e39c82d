// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/window_show.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "headless/png_writer.h"
#include "platform/sdl_window.h"
#include "platform/timing_log.h"
#include "shell/end_screen.h"
#include "shell/startup.h"

namespace retrace {

namespace {

// SDL is asked for events at least this often, about once a second, for its
// own upkeep.
constexpr int FramesBetweenUpkeep = 64;

// A paused window wakes this often to look for the termination signal.
constexpr int PausedWakeMs = 100;

} // namespace

WindowShow::WindowShow(SdlWindow& window, RealtimeClock& clock, KeyBuffer& keys, MusicTimer& timer,
                       TimingLog& timing, const std::atomic<bool>& terminate)
    : window_(window), clock_(clock), keys_(keys), timer_(timer), timing_(timing), terminate_(terminate),
      screenshots_(picturesFolder())
{
}

void WindowShow::show(const DisplayState& shown, std::uint64_t boundary)
{
    presentIndexedFrame(shown, boundary, image_);
    window_.present(image_);
}

bool WindowShow::play(IntroRun& run, std::uint64_t from)
{
    // One wake a boundary does everything: the events, the show's step up to
    // the next boundary, its picture, and the music's tick if one is due.
    // A screenshot is named and drawn by the show's own count of boundaries,
    // which a late wake does not skip, so it is the picture retrace-capture
    // writes for that boundary.
    //
    // With the look, where OpenGL draws on the processor a picture can take
    // longer than many frames. The show then takes every boundary that has
    // fallen without waiting and draws only once it has caught up, so it
    // keeps time with the music and only the picture is dropped.
    std::uint64_t steps = from;
    const bool catchUp = window_.drawsWithLook();
    while (run.advance()) {
        const bool due = catchUp && clock_.passDueBoundary();
        if (!due && !clock_.waitBoundary()) {
            run.stop();
            return false;
        }
        const std::uint64_t boundary = clock_.lastBoundary();
        timing_.boundary(boundary);
        ++steps;
        takeEvents();
        if (!catchUp || !clock_.behind())
            show(run.shown(), boundary);
        // The sound is mixed well ahead of the card, so a tick that waits
        // for this wake, at most a frame, is never heard late.
        timer_.runDueTick();
        if (steps == readBackBoundary_ && !readBackFile_.empty())
            readBack(run.shown(), steps);
        if (screenshotWanted_) {
            screenshotWanted_ = false;
            saveScreenshot(run.shown(), steps);
        }
        if (pauseWanted_) {
            pauseWanted_ = false;
            holdPaused(run.shown(), steps);
        }
    }
    return !clock_.stopRequested();
}

void WindowShow::takeEvents()
{
    // Most frames nothing comes but the server's word on the frame before,
    // which the window takes itself. SDL is asked only when more came, and
    // now and then for its own upkeep (it keeps the screen saver off).
    const bool ask = window_.eventsMayWait() || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE ||
                     ++quietFrames_ >= FramesBetweenUpkeep;
    if (ask) {
        quietFrames_ = 0;
        WindowEvent event;
        while (pollWindowEvent(window_, event))
            handle(event);
    }
    // The show ends at its next wait.
    if (terminate_.load())
        clock_.requestStop();
}

void WindowShow::handle(const WindowEvent& event)
{
    switch (event.kind) {
    case WindowEventKind::Key:
        keys_.pushKey(event.code); // a full buffer drops the press, as the BIOS does
        break;
    case WindowEventKind::Pause:
        pauseWanted_ = true;
        break;
    case WindowEventKind::FullscreenToggle:
        window_.toggleFullscreen();
        break;
    case WindowEventKind::Close:
        clock_.requestStop();
        break;
    case WindowEventKind::Screenshot:
        screenshotWanted_ = true; // once the frame is on the screen
        break;
    case WindowEventKind::Click:
        break;
    }
}

void WindowShow::saveScreenshot(const DisplayState& shown, std::uint64_t boundary)
{
    const std::filesystem::path path = screenshots_.save(shown, boundary);
    if (path.empty())
        std::fprintf(stderr, "retrace: cannot write the screenshot %s\n", screenshotName(boundary).c_str());
    else
        std::fprintf(stderr, "retrace: the screen is in %s\n", path.c_str());
}

void WindowShow::readBack(const DisplayState& shown, std::uint64_t boundary)
{
    IndexedFrame image;
    presentIndexedFrame(shown, boundary, image);
    std::vector<std::uint32_t> pixels;
    int width = 0;
    int height = 0;
    if (!window_.readBack(image, pixels, width, height) || !writeRgbPng(readBackFile_, width, height, pixels.data()))
        std::fprintf(stderr, "retrace: cannot read the picture back into %s\n", readBackFile_.c_str());
}

// As the PC's Pause held the machine in the keyboard's handler until the
// next key, which it then swallowed: the clock and the music's timer stop,
// the frame stays, and the next key goes on with the show without reaching
// its buffer.
void WindowShow::holdPaused(const DisplayState& shown, std::uint64_t boundary)
{
    clock_.pause();
    const auto pausedAt = MusicTimer::Clock::now();
    while (!terminate_.load() && !clock_.stopRequested()) {
        WindowEvent event;
        if (!waitWindowEvent(window_, event, PausedWakeMs))
            continue;
        if (event.kind == WindowEventKind::Key || event.kind == WindowEventKind::Pause)
            break;
        if (event.kind == WindowEventKind::FullscreenToggle)
            window_.toggleFullscreen();
        else if (event.kind == WindowEventKind::Screenshot)
            saveScreenshot(shown, boundary);
        else if (event.kind == WindowEventKind::Close)
            clock_.requestStop();
    }
    if (terminate_.load())
        clock_.requestStop();
    timer_.delay(MusicTimer::Clock::now() - pausedAt);
    clock_.resume();
}

// The credits stay in the window as the display shows text mode until the
// viewer is done with them. The picture changes only when the cursor or the
// blinking cells do, every CursorBlinkFrames boundaries (the cells' own phase
// is twice as long); between those the program sleeps in SDL's wait for
// events.
void WindowShow::holdCredits(const DisplayState& screen)
{
    while (!terminate_.load()) {
        const std::uint64_t now = clock_.boundariesPassed();
        show(screen, now);
        const std::uint64_t next = (now / CursorBlinkFrames + 1) * CursorBlinkFrames;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(clock_.boundaryTime(next) -
                                                                       RealtimeClock::Clock::now());
        WindowEvent event;
        if (!waitWindowEvent(window_, event, std::max(1, int(left.count()))))
            continue;
        do {
            switch (event.kind) {
            case WindowEventKind::Key:
            case WindowEventKind::Click:
            case WindowEventKind::Close:
                return;
            case WindowEventKind::FullscreenToggle:
                window_.toggleFullscreen();
                break;
            case WindowEventKind::Screenshot:
                saveScreenshot(screen, now);
                break;
            case WindowEventKind::Pause:
                break;
            }
        } while (pollWindowEvent(window_, event));
    }
}

} // namespace retrace
