// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The frame clock of the window: boundaries at the adapter's rate in real
// time, on deadlines counted from one start so the rate never drifts. At each
// boundary the state the show left is handed to whoever presents it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "display/frame_clock.h"

namespace retrace {

// One frame in nanoseconds is FrameNanosNumerator / FrameNanosDenominator:
// 800 * 449 dots at 25.175 MHz, 14,268,123.1 ns, as a reduced fraction.
constexpr std::int64_t FrameNanosNumerator = 14'368'000'000;
constexpr std::int64_t FrameNanosDenominator = 1'007;
// The retrace pulse lasts 2 of the frame's 449 scan lines.
constexpr std::int64_t RetraceLines = 2;
constexpr std::int64_t FrameLines = 449;

// Where the clock reads the time and sleeps: the system's steady clock in
// the programs, a test's own hand-set time in the tests.
class TimeSource {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~TimeSource() = default;
    virtual Clock::time_point now() = 0;
    // Sleeps until `deadline`, or less once `stop` is set and wake() called.
    virtual void sleepUntil(Clock::time_point deadline, const std::atomic<bool>& stop) = 0;
    // Ends a sleep early; called after setting the sleep's `stop`.
    virtual void wake() = 0;
};

// The system's steady clock. A timed wait on Linux wakes well inside the
// 0.5 ms a boundary may be late (the window program asks for no timer slack
// on this thread), so a sleep lasts right up to its deadline and never spins.
class SteadyTime final : public TimeSource {
public:
    Clock::time_point now() override { return Clock::now(); }
    void sleepUntil(Clock::time_point deadline, const std::atomic<bool>& stop) override;
    void wake() override;

private:
    std::mutex mutex_;
    std::condition_variable woken_;
};

class RealtimeClock final : public FrameClock {
public:
    using Clock = TimeSource::Clock;

    // Boundary 0 is the moment of construction; the first wait returns at
    // boundary 1. At each boundary the state the show left is handed to
    // `presenter`, on the show's thread, right after the boundary and before
    // the show goes on. `time` must outlive the clock; null: the system's.
    explicit RealtimeClock(FrameSink* presenter = nullptr, TimeSource* time = nullptr);

    void waitFrame(const DisplayState& shown) override;
    bool inVerticalRetrace() override;

    // Sleeps until the next boundary and returns true, or returns false at
    // once or early when the program has been asked to end. A host that
    // drives the show itself waits here and presents on its own.
    bool waitBoundary();

    // When the boundary after the last one waited for has already fallen
    // (the host is behind), takes it as the last without sleeping and
    // returns true; otherwise, or once the program has been asked to end,
    // returns false. A host that would rather drop pictures than steps of
    // the show catches up with this.
    bool passDueBoundary();
    // True while a later boundary than the last one taken has fallen.
    bool behind() const { return boundariesPassed() > lastBoundary_; }

    // Now is boundary `n`'s moment, and `n` the last boundary waited for:
    // a run played ahead to `n` goes on in real time from here.
    void startAt(std::uint64_t n);

    // The clock stops counting: while paused no boundary passes, and on
    // resume every later deadline falls later by the time spent paused.
    void pause();
    void resume();
    bool paused() const { return paused_; }

    // From any thread: the current and every later waitFrame throws StopRequested.
    void requestStop();
    bool stopRequested() const { return stop_.load(); }

    // The boundary the last waitFrame returned at (0 before the first).
    std::uint64_t lastBoundary() const { return lastBoundary_; }
    // When boundary `n` falls.
    Clock::time_point boundaryTime(std::uint64_t n) const;
    // Boundaries passed since the start, by the time alone.
    std::uint64_t boundariesPassed() const;

private:
    struct Position {
        std::uint64_t boundaries = 0;      // passed since the start
        std::int64_t scaledIntoFrame = 0; // nanoseconds since the last, * FrameNanosDenominator
    };
    Position positionNow() const;

    FrameSink* presenter_;
    SteadyTime systemTime_;
    TimeSource* time_;
    Clock::time_point start_;
    std::uint64_t lastBoundary_ = 0;
    std::atomic<bool> stop_{false};
    bool paused_ = false;
    Clock::time_point pausedAt_{};
};

} // namespace retrace
