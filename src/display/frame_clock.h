// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The frame clock: how a host paces the boundaries it advances the show to.
// A real-time clock paces the window; a virtual clock makes each wait one
// boundary at once, for the tests and the headless runs.
#include <cstdint>
#include <vector>

#include "display/display_state.h"

namespace retrace {

// Dot clock / (dots per line * lines per frame).
constexpr double FrameRateHz = 25'175'000.0 / (800.0 * 449.0);
constexpr std::int64_t FrameRateNumerator = 25'175'000;
constexpr std::int64_t FrameRateDenominator = 800 * 449;

// Thrown out of waitFrame when the program has been asked to end (window
// closed, Ctrl+C): it ends the host's loop, which then stops the run.
struct StopRequested {};

class FrameClock {
public:
    virtual ~FrameClock() = default;
    // Returns at the next frame boundary. `shown` is the display state that
    // boundary presents: everything changed before the call, nothing after.
    virtual void waitFrame(const DisplayState& shown) = 0;
    // True while the retrace pulse at the start of a frame is in progress.
    virtual bool inVerticalRetrace() = 0;
};

// Whatever must see every boundary: on the virtual clock the trace, the
// frame writers, the sound renderer and the scripted key; on the real-time
// clock the window that presents it.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    // `boundary` counts from 1 for the first boundary of the run.
    virtual void onFrameBoundary(std::uint64_t boundary, const DisplayState& shown) = 0;
};

// Boundaries that pass as soon as they are waited for, each shown to the
// sinks: how a headless run and the tests step the show.
class VirtualClock final : public FrameClock {
public:
    void addSink(FrameSink* sink) { sinks_.push_back(sink); }
    // The next boundary passes at once; returns its number.
    std::uint64_t waitBoundary() { return ++boundaries_; }
    // Shows `shown` as boundary `boundary` to every sink, in the order added.
    void present(std::uint64_t boundary, const DisplayState& shown);
    void waitFrame(const DisplayState& shown) override { present(waitBoundary(), shown); }
    bool inVerticalRetrace() override { return false; }
    std::uint64_t boundaries() const { return boundaries_; }

private:
    std::vector<FrameSink*> sinks_;
    std::uint64_t boundaries_ = 0;
};

} // namespace retrace
