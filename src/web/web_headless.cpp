// SPDX-License-Identifier: GPL-2.0-or-later
#include "web/web_headless.h"

#include "display/presenter.h"
#include "headless/headless.h"
#include "headless/trace.h"
#include "web/web_console.h"
#include "web/web_picture.h"

namespace retrace {

namespace {

// Takes the picture of one boundary of a headless run.
class FrameGrabber final : public FrameSink {
public:
    explicit FrameGrabber(std::uint64_t at) : at_(at) {}
    void onFrameBoundary(std::uint64_t boundary, const DisplayState& shown) override
    {
        // Every boundary except at_ is ignored; if the run ends before at_, nothing is captured.
        if (boundary != at_)
            return;
        FrameImage image;
        presentFrame(shown, boundary, image);
        // replaceShownPicture() marks the picture as having no colour indices, so
        // drawShownPicture() passes null indices.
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
    // Console output goes to a memory stream that is dropped, not to stdout.
    options.console = console.file();
    const HeadlessResult result = runHeadless(options);
    // The state at exit is numbered one past the last boundary, matching retrace_final_state().
    trace.onFrameBoundary(result.boundaries + 1, result.finalState);
    return std::move(trace.text);
}

bool headlessFrame(const char* dataDirectory, std::uint64_t n)
{
    // The shown picture is cleared first, so a width of 0 afterwards means boundary n was never
    // reached.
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

} // namespace retrace
