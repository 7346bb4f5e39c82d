// SPDX-License-Identifier: GPL-2.0-or-later
// The browser program's interface to the page: the functions the page calls.
// The live run (web_run) is stepped by the page at each animation frame; the
// headless runs (web_headless) go through at once on the virtual clock.
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include <emscripten.h>

#include "headless/trace.h"
#include "shell/start_screen.h"
#include "web/web_console.h"
#include "web/web_headless.h"
#include "web/web_picture.h"
#include "web/web_pictures.h"
#include "web/web_run.h"
#include "web/web_timeline.h"

namespace retrace {

namespace {

// Where the page puts KUVENDA.DAT and TOBRIS.S3M (its own or dropped ones).
constexpr char DataDirectory[] = "/data";
// The prompt the intro appears to have been started from; the same as the
// headless runs', so the page's trace matches retrace-capture's.
constexpr char PromptDirectory[] = "/retrace";
constexpr char PromptCommand[] = "retrace";

std::unique_ptr<LiveRun> Live;
std::unique_ptr<PictureRun> Pictures; // the worker's
std::string Text; // the text last handed to the page
SceneMarks Marks; // the timeline's, from the last measure

} // namespace

} // namespace retrace

using namespace retrace;

// The music's last wait before it stops (its fade playing out on the card)
// sleeps. The page cannot give its thread back in the middle of a boundary,
// so the sleep waits here, the card taking its samples meanwhile; the music
// bounds that wait (400 ms at most).
extern "C" int nanosleep(const struct timespec* request, struct timespec* remaining)
{
    const double until = emscripten_get_now() + double(request->tv_sec) * 1000.0 + double(request->tv_nsec) / 1e6;
    do {
        if (Live)
            Live->audio.pump();
    } while (emscripten_get_now() < until);
    if (remaining)
        *remaining = {};
    return 0;
}

extern "C" {

// The start screen on the canvas, before the viewer starts the show.
EMSCRIPTEN_KEEPALIVE void retrace_show_start_screen()
{
    presentOnCanvas(makeStartScreen(PromptDirectory, PromptCommand), 0);
}

// Starts the whole intro in real time, from the start screen, and runs it up
// to its first boundary. `deviceRate` is the AudioContext's rate, 0 without
// one. The page then calls retrace_step() at each animation frame.
EMSCRIPTEN_KEEPALIVE void retrace_start(int deviceRate)
{
    Live.reset();
    Live = std::make_unique<LiveRun>(deviceRate, DataDirectory, PromptDirectory, PromptCommand);
    Live->start();
}

// Steps the live run through the boundaries due by now. Returns 1 while it
// runs, 0 once it has ended (retrace_exit_code() then holds its code).
EMSCRIPTEN_KEEPALIVE int retrace_step()
{
    return Live && Live->step() ? 1 : 0;
}

// Starts the intro afresh and runs it through boundary `n` as fast as it
// goes, presenting only that one; the show's time then stands paused there.
// Returns 1 when the run reached it, 0 when it ended before.
EMSCRIPTEN_KEEPALIVE int retrace_seek(int deviceRate, double n)
{
    retrace_start(deviceRate);
    return Live->seek(std::uint64_t(n)) ? 1 : 0;
}

// While paused: the next boundary, presented. Returns 0 once the run has ended.
EMSCRIPTEN_KEEPALIVE int retrace_step_one()
{
    return Live && Live->stepOne() ? 1 : 0;
}

// Records where each scene begins with the data files as they stand, for
// the timeline; retrace_scene_start(k) then gives scene k's (1 to 11) first
// boundary, 0 for one the show does not reach.
EMSCRIPTEN_KEEPALIVE void retrace_measure_scenes()
{
    Marks = measureScenes(DataDirectory);
}

EMSCRIPTEN_KEEPALIVE double retrace_scene_start(int k)
{
    return k >= 1 && k <= SceneCount ? double(Marks.starts[std::size_t(k - 1)]) : 0;
}

// While paused: the boundary before the one on view, from the kept
// pictures. Returns 0 when it is not kept.
EMSCRIPTEN_KEEPALIVE int retrace_step_back()
{
    return Live && Live->stepBack() ? 1 : 0;
}

// While paused: shows kept boundary `n` (at most the run's own) as the one on
// view, for a step forward from a picture made beside the run. Returns 0
// when it is not kept.
EMSCRIPTEN_KEEPALIVE int retrace_view_kept(double n)
{
    return Live && Live->viewKept(std::uint64_t(n)) ? 1 : 0;
}

// The page has drawn a picture of its own on the canvas.
EMSCRIPTEN_KEEPALIVE void retrace_forget_canvas()
{
    forgetCanvas();
}

// The first boundary of the pictures the live run keeps without a gap up to
// its own; 0 when none.
EMSCRIPTEN_KEEPALIVE double retrace_oldest_kept()
{
    return Live ? double(Live->oldestKept()) : 0;
}

// How many boundaries' pictures the live run keeps.
EMSCRIPTEN_KEEPALIVE int retrace_kept_pictures()
{
    return int(LiveRun::KeptPictures);
}

// The worker's run for the pictures of steps back (see web_pictures.h),
// made afresh: the viewer's key `key` after boundary `keyAt`, none when 0.
EMSCRIPTEN_KEEPALIVE void retrace_pictures_start(double keyAt, int key)
{
    Pictures.reset();
    Pictures = std::make_unique<PictureRun>(DataDirectory, std::uint64_t(keyAt), std::uint16_t(key));
}

// Advances the worker's run through at most `slice` boundaries up to `last`,
// handing over the pictures from `first` on. Returns the last boundary it has
// shown; retrace_pictures_ended() tells whether the run has ended.
EMSCRIPTEN_KEEPALIVE double retrace_pictures_advance(double first, double last, double slice)
{
    if (!Pictures)
        return 0;
    Pictures->advance(std::uint64_t(first), std::uint64_t(last), std::uint64_t(slice));
    return double(Pictures->boundary());
}

EMSCRIPTEN_KEEPALIVE int retrace_pictures_ended()
{
    return !Pictures || Pictures->ended() ? 1 : 0;
}

// True after steps back: the boundary on view is one before the run's own.
EMSCRIPTEN_KEEPALIVE int retrace_viewing_back()
{
    return Live && Live->viewingBack() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int retrace_exit_code()
{
    return Live ? Live->exitCode() : 0;
}

// After the run: the screen it left, at `frame` for the blinking.
EMSCRIPTEN_KEEPALIVE void retrace_present_final(double frame)
{
    if (Live && Live->finished())
        presentOnCanvas(Live->display(), std::uint64_t(frame));
}

// A key press for the show's keyboard buffer, as the BIOS codes it.
EMSCRIPTEN_KEEPALIVE void retrace_key(int code)
{
    if (Live && !Live->finished())
        Live->keys.pushKey(std::uint16_t(code)); // a full buffer drops it, as the BIOS does
}

// True while a key waits in the show's keyboard buffer.
EMSCRIPTEN_KEEPALIVE int retrace_key_waiting()
{
    return Live && Live->keys.keyWaiting() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void retrace_pause()
{
    if (Live)
        Live->clock.pause();
}

EMSCRIPTEN_KEEPALIVE void retrace_resume()
{
    if (Live)
        Live->clock.resume();
}

// The boundary on view.
EMSCRIPTEN_KEEPALIVE double retrace_boundary()
{
    return Live ? double(Live->viewed()) : 0;
}

EMSCRIPTEN_KEEPALIVE double retrace_presented()
{
    return Live ? double(Live->presented()) : 0;
}

EMSCRIPTEN_KEEPALIVE double retrace_show_millis()
{
    return Live ? Live->clock.showMillis() : 0;
}

// Page time of the live run's first boundary; negative before it.
EMSCRIPTEN_KEEPALIVE double retrace_first_boundary_time()
{
    return Live ? Live->clock.firstBoundaryTime() : -1;
}

// Show time at which the sound joined the live run; negative while it has
// not (the AudioContext not running yet, or no sound at all).
EMSCRIPTEN_KEEPALIVE double retrace_sound_joined_millis()
{
    return Live ? Live->audio.joinedAtMillis() : -1;
}

// Show time the sound card has taken the music up to; negative without music.
EMSCRIPTEN_KEEPALIVE double retrace_sound_taken_millis()
{
    return Live ? Live->audio.takenUpToMillis() : -1;
}

// Times the live run's music skipped ahead to the show after its sound stalled.
EMSCRIPTEN_KEEPALIVE double retrace_sound_resyncs()
{
    return Live ? double(Live->audio.resyncs()) : 0;
}

EMSCRIPTEN_KEEPALIVE double retrace_work_median()
{
    return Live ? Live->clock.medianStepMillis() : 0;
}

// The live run's display as it ended, as the frame trace's line for the state at exit.
EMSCRIPTEN_KEEPALIVE const char* retrace_final_state()
{
    Text = Live && Live->finished() ? traceLine(Live->clock.lastBoundary() + 1, Live->display()) : "";
    return Text.c_str();
}

// The live run's display as the next boundary will show it, as the frame
// trace's line.
EMSCRIPTEN_KEEPALIVE const char* retrace_next_trace_line()
{
    Text = Live && !Live->finished() ? traceLine(Live->clock.lastBoundary() + 1, Live->display()) : "";
    return Text.c_str();
}

// The text screen of the live run as it stands, one line per row.
EMSCRIPTEN_KEEPALIVE const char* retrace_screen_text()
{
    Text = Live ? textScreenLines(Live->display()) : "";
    return Text.c_str();
}

// The whole show headless, as `retrace-capture --trace` writes it.
EMSCRIPTEN_KEEPALIVE const char* retrace_trace(double keyAt)
{
    Text = headlessTrace(DataDirectory, std::uint64_t(keyAt));
    return Text.c_str();
}

// Runs headless to boundary `n` and keeps that boundary's picture. Returns
// false when the run ended before it.
EMSCRIPTEN_KEEPALIVE int retrace_frame(double n)
{
    return headlessFrame(DataDirectory, std::uint64_t(n)) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* retrace_picture()
{
    return reinterpret_cast<const std::uint8_t*>(shownPicture().rgba.data());
}
EMSCRIPTEN_KEEPALIVE int retrace_picture_width() { return shownPicture().width; }
EMSCRIPTEN_KEEPALIVE int retrace_picture_height() { return shownPicture().height; }

} // extern "C"
