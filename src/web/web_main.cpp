// SPDX-License-Identifier: GPL-2.0-or-later
// The browser program: the same core as the window's, driven by the page.
// The page calls these functions; the live run yields to the browser at
// every early frame wait (Asyncify), the headless runs (trace, one frame) go
// through at once on the virtual clock as retrace-capture's do.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <emscripten.h>

#include "capture/headless.h"
#include "capture/trace.h"
#include "display/presenter.h"
#include "music/music_control.h"
#include "shell/start_screen.h"
#include "shell/startup.h"
#include "web/web_audio.h"
#include "web/web_clock.h"
#include "web/web_console.h"

// Draws the RGBA picture at `ptr` (`width` x `height`) on the page's canvas.
EM_JS(void, retrace_web_draw, (const std::uint8_t* ptr, int width, int height), {
    Module.retraceDraw(ptr, width, height);
});

namespace retrace {

namespace {

// Where the page puts KUVENDA.DAT and TOBRIS.S3M (its own or dropped ones).
constexpr char DataDirectory[] = "/data";
// The prompt the intro appears to have been started from; the same as the
// headless runs', so the page's trace matches retrace-capture's.
constexpr char PromptDirectory[] = "/retrace";
constexpr char PromptCommand[] = "retrace";

// The picture last presented, as RGBA bytes for the canvas.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgba; // R, G, B, A in memory order
};

void toRgba(const IndexedFrame& frame, Picture& out)
{
    std::array<std::uint32_t, 256> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const std::uint32_t c = frame.palette[i]; // 0x00RRGGBB
        colours[i] = 0xFF000000u | (c & 0x0000FF00u) | (c >> 16 & 0xFFu) | (c & 0xFFu) << 16;
    }
    out.width = frame.width;
    out.height = frame.height;
    out.rgba.resize(frame.pixels.size());
    for (std::size_t i = 0; i < frame.pixels.size(); ++i)
        out.rgba[i] = colours[frame.pixels[i]];
}

void toRgba(const FrameImage& frame, Picture& out)
{
    out.width = frame.width;
    out.height = frame.height;
    out.rgba.resize(frame.pixels.size());
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
        const std::uint32_t c = frame.pixels[i]; // 0xAARRGGBB
        out.rgba[i] = (c & 0xFF00FF00u) | (c >> 16 & 0xFFu) | (c & 0xFFu) << 16;
    }
}

Picture Shown; // what the canvas holds, or the frame a headless run stopped at
std::string Text; // the trace of the last headless run, or the last screen text

// Presents the display state at `frame` (which drives the blinking) on the
// canvas, unless the picture is the one the canvas already holds. Returns
// the time the page took to draw it, or a negative value when nothing was drawn.
double presentOnCanvas(const DisplayState& d, std::uint64_t frame)
{
    static IndexedFrame indexed;
    static IndexedFrame onCanvas;
    presentIndexedFrame(d, frame, indexed);
    if (indexed.width == onCanvas.width && indexed.height == onCanvas.height && indexed.palette == onCanvas.palette &&
        indexed.pixels == onCanvas.pixels)
        return -1;
    std::swap(indexed, onCanvas);
    toRgba(onCanvas, Shown);
    const double start = emscripten_get_now();
    retrace_web_draw(reinterpret_cast<const std::uint8_t*>(Shown.rgba.data()), Shown.width, Shown.height);
    return emscripten_get_now() - start;
}

// At each boundary of the live run: the picture when it is the one to show,
// then the music timer's due tick and the samples the card has taken.
class CanvasPresenter final : public WebFramePublisher {
public:
    CanvasPresenter(MusicTimer& timer, WebAudioOutput& audio) : timer_(timer), audio_(audio) {}
    void attach(WebClock& clock) { clock_ = &clock; }

    void publishFrame(std::uint64_t boundary, const DisplayState& shown, bool latest) override
    {
        if (latest) {
            const double drawing = presentOnCanvas(shown, boundary);
            if (drawing >= 0) {
                // The program's time per boundary leaves out the page's drawing.
                clock_->leaveOutOfStep(drawing);
                ++presented_;
            }
        }
        timer_.runDueTick();
        audio_.pump();
    }

    std::uint64_t presented() const { return presented_; }

private:
    MusicTimer& timer_;
    WebAudioOutput& audio_;
    WebClock* clock_ = nullptr;
    std::uint64_t presented_ = 0;
};

// Everything one live run owns; the sound card outlives the music control
// that plays through it.
struct LiveRun {
    explicit LiveRun(int deviceRate) : audio(deviceRate), presenter(music.timer, audio), clock(presenter)
    {
        music.output = &audio;
        audio.followShow(clock);
        presenter.attach(clock);
        intro.display.state = makeStartScreen(PromptDirectory, PromptCommand);
        intro.display.clock = &clock;
        intro.show.dataDirectory = DataDirectory;
        intro.keyboard = &keys;
    }

    WebAudioOutput audio;
    MusicControl music;
    CanvasPresenter presenter;
    WebClock clock;
    Intro intro;
    ModuleImage module;
    KeyBuffer keys;
    bool finished = false;
    int exitCode = 0;
};

std::unique_ptr<LiveRun> Live;

// Where the program's console output goes: a memory stream, read back after.
class ConsoleText {
public:
    ConsoleText() : file_(open_memstream(&buffer_, &size_)) {}
    ~ConsoleText()
    {
        if (file_)
            std::fclose(file_);
        std::free(buffer_);
    }
    ConsoleText(const ConsoleText&) = delete;
    ConsoleText& operator=(const ConsoleText&) = delete;

    std::FILE* file() const { return file_ ? file_ : stdout; }
    std::string text()
    {
        if (!file_)
            return {};
        std::fflush(file_);
        return std::string(buffer_, size_);
    }

private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

// Takes the picture of one boundary of a headless run.
class FrameGrabber final : public FrameSink {
public:
    explicit FrameGrabber(std::uint64_t at) : at_(at) {}
    void onFrameBoundary(std::uint64_t boundary, const DisplayState& shown) override
    {
        if (boundary != at_)
            return;
        FrameImage image;
        presentFrame(shown, boundary, image);
        toRgba(image, Shown);
    }

private:
    std::uint64_t at_;
};

} // namespace

} // namespace retrace

using namespace retrace;

// The program's sleeps (the music's last wait for the card to play out) give
// the main thread back to the browser instead of spinning on it, and the card
// goes on taking samples meanwhile.
extern "C" int nanosleep(const struct timespec* request, struct timespec* remaining)
{
    if (Live)
        Live->audio.pump();
    emscripten_sleep(unsigned(request->tv_sec * 1000 + request->tv_nsec / 1'000'000));
    if (Live)
        Live->audio.pump();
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

// The whole intro in real time, from the start screen to the end screen or
// the start-up message. `deviceRate` is the AudioContext's rate, 0 without
// one. Returns the program's exit code.
EMSCRIPTEN_KEEPALIVE int retrace_run(int deviceRate)
{
    Live.reset();
    Live = std::make_unique<LiveRun>(deviceRate);
    LiveRun& run = *Live;
    presentOnCanvas(run.intro.display.state, 0);
    const MachineChecks checks{[] { return true; }, [] { return true; }};
    ConsoleText console;
    run.exitCode = runIntro(run.intro, run.music, run.module, checks, console.file(), DataDirectory);
    if (run.exitCode != ExitSuccess)
        printToTextScreen(run.intro.display.state, console.text());
    run.finished = true;
    presentOnCanvas(run.intro.display.state, run.clock.lastBoundary() + 1);
    return run.exitCode;
}

// After the run: the screen it left, at `frame` for the blinking.
EMSCRIPTEN_KEEPALIVE void retrace_present_final(double frame)
{
    if (Live && Live->finished)
        presentOnCanvas(Live->intro.display.state, std::uint64_t(frame));
}

// A key press for the show's keyboard buffer, as the BIOS codes it.
EMSCRIPTEN_KEEPALIVE void retrace_key(int code)
{
    if (Live && !Live->finished)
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

EMSCRIPTEN_KEEPALIVE double retrace_boundary()
{
    return Live ? double(Live->clock.lastBoundary()) : 0;
}

EMSCRIPTEN_KEEPALIVE double retrace_presented()
{
    return Live ? double(Live->presenter.presented()) : 0;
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
    Text = Live && Live->finished ? traceLine(Live->clock.lastBoundary() + 1, Live->intro.display.state) : "";
    return Text.c_str();
}

// The live run's display as the next boundary will show it (the show waits
// for that boundary whenever the page runs), as the frame trace's line.
EMSCRIPTEN_KEEPALIVE const char* retrace_next_trace_line()
{
    Text = Live && !Live->finished ? traceLine(Live->clock.lastBoundary() + 1, Live->intro.display.state) : "";
    return Text.c_str();
}

// The text screen of the live run as it stands, one line per row.
EMSCRIPTEN_KEEPALIVE const char* retrace_screen_text()
{
    Text = Live ? textScreenLines(Live->intro.display.state) : "";
    return Text.c_str();
}

// The whole show headless, as `retrace-capture --trace` writes it: a line
// per boundary, then the state at exit. The key arrives after `keyAt` (0: waiting).
EMSCRIPTEN_KEEPALIVE const char* retrace_trace(double keyAt)
{
    // The trace's lines, kept in memory.
    struct TraceText final : FrameSink {
        void onFrameBoundary(std::uint64_t boundary, const DisplayState& shown) override
        {
            text += traceLine(boundary, shown);
        }
        std::string text;
    } trace;
    ConsoleText console;
    HeadlessOptions options;
    options.dataDirectory = DataDirectory;
    options.keyAt = std::uint64_t(keyAt);
    options.sinks.push_back(&trace);
    options.console = console.file();
    const HeadlessResult result = runHeadless(options);
    trace.onFrameBoundary(result.boundaries + 1, result.finalState);
    Text = std::move(trace.text);
    return Text.c_str();
}

// Runs headless to boundary `n` (the key waiting from the start) and keeps
// that boundary's picture. Returns false when the run ended before it.
EMSCRIPTEN_KEEPALIVE int retrace_frame(double n)
{
    Shown = {};
    ConsoleText console;
    FrameGrabber grab{std::uint64_t(n)};
    HeadlessOptions options;
    options.dataDirectory = DataDirectory;
    options.lastBoundary = std::uint64_t(n);
    options.sinks.push_back(&grab);
    options.console = console.file();
    runHeadless(options);
    return Shown.width > 0 ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* retrace_picture() { return reinterpret_cast<const std::uint8_t*>(Shown.rgba.data()); }
EMSCRIPTEN_KEEPALIVE int retrace_picture_width() { return Shown.width; }
EMSCRIPTEN_KEEPALIVE int retrace_picture_height() { return Shown.height; }

} // extern "C"
