// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The frame clock of the browser. Boundaries fall at the adapter's rate on
// deadlines counted from one start, as the window's clock does. The clock
// does not wait: at each animation frame the page asks which boundaries have
// fallen due and steps the show through every one of them in order, none
// skipped, whatever the display's refresh rate; a late frame delays nothing
// after it.
#include <cstdint>
#include <vector>

namespace retrace {

// One frame, 800 x 449 dots at 25.175 MHz, in milliseconds.
constexpr double FrameMillis = 14'368.0 / 1'007.0;

class WebClock {
public:
    // Boundary 0 is the moment of construction.
    WebClock();

    // Stops the show's time; it goes on from the same point (a hidden page,
    // the pause button).
    void pause();
    void resume();
    bool paused() const { return paused_; }

    // Stops the show's time at boundary `n`'s moment (a seek, a step while
    // paused), with boundary n - 1 the last one stepped.
    void holdAt(std::uint64_t n);

    // True when boundary `n` has fallen due on the show's time.
    bool due(std::uint64_t n) const;
    // Show time since boundary 0, paused time left out.
    double showMillis() const;

    // The show stepped to boundary `n`: its publishing and the show's work up
    // to the next boundary follow, until endStep().
    void beginStep(std::uint64_t n);
    void endStep();
    // Leaves time spent outside the program (the page drawing the canvas)
    // out of the current boundary's step.
    void leaveOutOfStep(double millis) { outside_ += millis; }

    std::uint64_t lastBoundary() const { return last_; }
    // Page time (performance.now()) at which the show stepped its first
    // boundary; negative before.
    double firstBoundaryTime() const { return firstBoundaryTime_; }
    // The median time the program spent on one boundary, its publishing and
    // the show's work up to the next boundary, over the recent boundaries.
    double medianStepMillis() const;

private:
    double start_ = 0;       // page time of boundary 0
    double pausedTotal_ = 0; // page time spent paused
    double pausedAt_ = 0;
    bool paused_ = false;
    std::uint64_t last_ = 0;
    double stepStart_ = 0;
    double outside_ = 0; // of the time since stepStart_, spent outside the program
    double firstBoundaryTime_ = -1;
    std::vector<double> steps_; // the recent steps' times, a ring
    std::size_t nextStep_ = 0;
};

} // namespace retrace
