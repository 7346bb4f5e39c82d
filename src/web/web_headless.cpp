// SPDX-License-Identifier: GPL-2.0-or-later
#include "web/web_headless.h"

#include <emscripten.h>

#include "capture/headless.h"
#include "capture/trace.h"
#include "display/presenter.h"
#include "web/web_console.h"
#include "web/web_picture.h"

// Boundary `n`'s picture for the page: `width` x `height` colour indices
// at `pixels`, the 256 colours (0x00RRGGBB) at `palette`.
EM_JS(void, retrace_web_keep, (double n, const std::uint8_t* pixels, const std::uint32_t* palette, int width, int height), {
    Module.retraceKeep(n, pixels, palette, width, height);
});

namespace retrace {

namespace {

// Hands the pictures of the boundaries from `first` on to the page.
class PictureKeeper final : public FrameSink {
public:
    explicit PictureKeeper(std::uint64_t first) : first_(first) {}
    void onFrameBoundary(std::uint64_t boundary, const DisplayState& shown) override
    {
        if (boundary < first_)
            return;
        presentIndexedFrame(shown, boundary, picture_);
        retrace_web_keep(double(boundary), picture_.pixels.data(), picture_.palette.data(), picture_.width,
                         picture_.height);
        last = boundary;
    }
    std::uint64_t last = 0;

private:
    std::uint64_t first_;
    IndexedFrame picture_;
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
        toRgba(image, replaceShownPicture());
    }

private:
    std::uint64_t at_;
};

// The trace's lines, kept in memory.
struct TraceText final : FrameSink {
    void onFrameBoundary(std::uint64_t boundary, const DisplayState& shown) override
    {
        text += traceLine(boundary, shown);
    }
    std::string text;
};

} // namespace

std::string headlessTrace(const char* dataDirectory, std::uint64_t keyAt)
{
    TraceText trace;
    ConsoleText console;
    HeadlessOptions options;
    options.dataDirectory = dataDirectory;
    options.keyAt = keyAt;
    options.sinks.push_back(&trace);
    options.console = console.file();
    const HeadlessResult result = runHeadless(options);
    trace.onFrameBoundary(result.boundaries + 1, result.finalState);
    return std::move(trace.text);
}

bool headlessFrame(const char* dataDirectory, std::uint64_t n)
{
    replaceShownPicture() = {};
    ConsoleText console;
    FrameGrabber grab{n};
    HeadlessOptions options;
    options.dataDirectory = dataDirectory;
    options.lastBoundary = n;
    options.sinks.push_back(&grab);
    options.console = console.file();
    runHeadless(options);
    return shownPicture().width > 0;
}

std::uint64_t headlessPictures(const char* dataDirectory, std::uint64_t first, std::uint64_t last, std::uint64_t keyAt)
{
    if (first < 1 || last < first)
        return 0;
    ConsoleText console;
    PictureKeeper keeper{first};
    HeadlessOptions options;
    options.dataDirectory = dataDirectory;
    options.lastBoundary = last;
    options.keyAt = keyAt;
    options.sinks.push_back(&keeper);
    options.console = console.file();
    runHeadless(options);
    return keeper.last;
}

} // namespace retrace
