// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The frame clock of the browser. Boundaries fall at the adapter's rate on
// deadlines counted from one start, as the window's clock does; but a page's
// main thread may not block, so a wait that comes before its deadline gives
// the thread back to the browser until its next animation frame. Every
// boundary that has fallen due is stepped through in order, none skipped,
// whatever the display's refresh rate; a late wake delays nothing after it.
#include <cstdint>
#include <vector>

#include "display/frame_clock.h"

namespace retrace {

// Receives each boundary right after it, before the show goes on.
class WebFramePublisher {
public:
    virtual ~WebFramePublisher() = default;
    // `latest` is true when the next boundary has not fallen due yet: this
    // boundary's picture is the one the page shows until the next wake.
    virtual void publishFrame(std::uint64_t boundary, const DisplayState& shown, bool latest) = 0;
};

// One frame, 800 x 449 dots at 25.175 MHz, in milliseconds.
constexpr double FrameMillis = 14'368.0 / 1'007.0;

class WebClock final : public FrameClock {
public:
    // Boundary 0 is the moment of construction.
    explicit WebClock(WebFramePublisher& publisher);

    void waitFrame(const DisplayState& shown) override;
    bool inVerticalRetrace() override;

    // A hidden page stops the show's time; it goes on from the same point.
    void pause();
    void resume();

    std::uint64_t lastBoundary() const { return last_; }
    // Page time (performance.now()) at which the show stepped its first
    // boundary; negative before.
    double firstBoundaryTime() const { return firstBoundaryTime_; }
    // Show time since boundary 0, paused time left out.
    double showMillis() const;
    // The median time the program spent on one boundary, its publishing and
    // the show's work up to the next wait, over the recent boundaries.
    double medianStepMillis() const;
    // Leaves time spent outside the program (the page drawing the canvas)
    // out of the current boundary's step.
    void leaveOutOfStep(double millis) { outside_ += millis; }

private:
    void recordStep(double millis);

    WebFramePublisher& publisher_;
    double start_ = 0;       // page time of boundary 0
    double pausedTotal_ = 0; // page time spent paused
    double pausedAt_ = 0;
    bool paused_ = false;
    std::uint64_t last_ = 0;
    double stepStart_ = -1; // page time of the last wake; negative before the first
    double outside_ = 0;    // of the time since, spent outside the program
    double firstBoundaryTime_ = -1;
    std::vector<double> steps_; // the recent steps' times, a ring
    std::size_t nextStep_ = 0;
};

} // namespace retrace
