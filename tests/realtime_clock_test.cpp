// SPDX-License-Identifier: GPL-2.0-or-later
#include "display/realtime_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace retrace {
namespace {

using Clock = RealtimeClock::Clock;
using std::chrono::duration;
using std::chrono::milliseconds;

constexpr double FramePeriodMs = 1000.0 / FrameRateHz; // 14.2683 ms

double msBetween(Clock::time_point a, Clock::time_point b)
{
    return duration<double, std::milli>(b - a).count();
}

double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

TEST(RealtimeClock, FramePeriodIsTheAdaptersOnAverage)
{
    EXPECT_NEAR(double(FrameNanosNumerator) / FrameNanosDenominator / 1e6, FramePeriodMs, 1e-9);

    auto state = std::make_unique<DisplayState>();
    RealtimeClock clock;
    clock.waitFrame(*state);
    constexpr int Frames = 70;
    std::vector<double> periods;
    std::vector<double> lateness;
    auto previous = Clock::now();
    for (int i = 0; i < Frames; ++i) {
        const std::uint64_t before = clock.lastBoundary();
        const auto called = Clock::now();
        clock.waitFrame(*state);
        const auto returned = Clock::now();
        // Each wait ends at a boundary that has really come, never early, and
        // never at one that had already passed when it was called.
        EXPECT_GT(clock.lastBoundary(), before);
        EXPECT_GE(returned, clock.boundaryTime(clock.lastBoundary()));
        EXPECT_GT(clock.boundaryTime(clock.lastBoundary()), called);
        periods.push_back(msBetween(previous, returned));
        lateness.push_back(msBetween(clock.boundaryTime(clock.lastBoundary()), returned));
        previous = returned;
    }
    // This machine may stall a sleep now and then; the typical frame is the
    // adapter's, and the typical wake comes right at the deadline.
    EXPECT_NEAR(median(periods), FramePeriodMs, 0.5);
    EXPECT_LT(median(lateness), 1.0);
}

// Time that moves only when the clock sleeps, or when the test says: each
// sleep ends at its deadline plus `oversleep`.
class ManualTime final : public TimeSource {
public:
    Clock::time_point now() override { return time; }
    void sleepUntil(Clock::time_point deadline, const std::atomic<bool>& stop) override
    {
        if (!stop.load())
            time = std::max(time, deadline + oversleep);
    }
    void wake() override {}
    Clock::time_point time{std::chrono::hours(1)};
    std::chrono::nanoseconds oversleep{0};
};

using std::chrono::nanoseconds;

TEST(RealtimeClock, BoundariesFallOnExactDeadlinesFromTheStart)
{
    ManualTime time;
    const auto start = time.time;
    RealtimeClock clock(nullptr, &time);
    // 14,268,123.1 ns a frame, rounded up: at boundaryTime(n) boundary n has passed.
    EXPECT_EQ(clock.boundaryTime(1) - start, nanoseconds(14'268'124));
    EXPECT_EQ(clock.boundaryTime(1007) - start, nanoseconds(14'368'000'000)); // a whole number of ns
    EXPECT_EQ(clock.boundaryTime(70'086) - start, nanoseconds(999'995'678'253));
    time.time = clock.boundaryTime(1007) - nanoseconds(1);
    EXPECT_EQ(clock.boundariesPassed(), 1006u);
    time.time += nanoseconds(1);
    EXPECT_EQ(clock.boundariesPassed(), 1007u);

    // Woken late by the machine, each wait still returns at its own
    // boundary, and the late wakes do not add up into drift.
    time.time = start;
    time.oversleep = std::chrono::milliseconds(3);
    auto state = std::make_unique<DisplayState>();
    for (std::uint64_t n = 1; n <= 1000; ++n) {
        clock.waitFrame(*state);
        ASSERT_EQ(clock.lastBoundary(), n);
        ASSERT_EQ(time.time, clock.boundaryTime(n) + time.oversleep);
    }
}

TEST(RealtimeClock, APauseShiftsEveryLaterDeadlineByItsLength)
{
    ManualTime time;
    RealtimeClock clock(nullptr, &time);
    auto state = std::make_unique<DisplayState>();
    const auto unpaused11 = clock.boundaryTime(11);
    for (int n = 0; n < 10; ++n)
        ASSERT_TRUE(clock.waitBoundary());
    // Paused a third of the way into frame 11, for a long while.
    time.time = clock.boundaryTime(10) + (clock.boundaryTime(11) - clock.boundaryTime(10)) / 3;
    clock.pause();
    const auto pausedFor = std::chrono::seconds(7) + nanoseconds(123);
    time.time += pausedFor;
    EXPECT_TRUE(clock.paused());
    EXPECT_EQ(clock.boundariesPassed(), 10u); // no boundary passes while paused
    clock.resume();
    EXPECT_FALSE(clock.paused());
    EXPECT_EQ(clock.boundariesPassed(), 10u);
    EXPECT_EQ(clock.boundaryTime(11), unpaused11 + pausedFor);
    // The next wait returns at boundary 11, two thirds of a frame on, and
    // the waits go on from there on the shifted deadlines.
    clock.waitFrame(*state);
    EXPECT_EQ(clock.lastBoundary(), 11u);
    EXPECT_EQ(time.time, clock.boundaryTime(11));
    for (std::uint64_t n = 12; n <= 20; ++n) {
        ASSERT_TRUE(clock.waitBoundary());
        ASSERT_EQ(time.time, clock.boundaryTime(n));
    }
    // A wait on a paused clock resumes it; a stop ends the wait.
    clock.pause();
    time.time += std::chrono::seconds(1);
    ASSERT_TRUE(clock.waitBoundary());
    EXPECT_EQ(clock.lastBoundary(), 21u);
    EXPECT_FALSE(clock.paused());
    clock.requestStop();
    EXPECT_FALSE(clock.waitBoundary());
}

TEST(RealtimeClock, DeadlinesStayExactThroughMoreThanAYearOfHeldCredits)
{
    // Boundary n falls n * 359,200 / 25,175,000 s after the start, rounded
    // up to the nanosecond; worked out here in 128 bits.
    const auto exactNanos = [](std::uint64_t n) {
        const unsigned __int128 scaled = (unsigned __int128)n * FrameRateDenominator * 1'000'000'000u;
        return std::int64_t((scaled + FrameRateNumerator - 1) / FrameRateNumerator);
    };
    using Days = std::chrono::duration<std::int64_t, std::ratio<86'400>>;
    for (const Days days : {Days(106), Days(107), Days(200), Days(400), Days(3'650)}) {
        ManualTime time;
        const auto start = time.time;
        RealtimeClock clock(nullptr, &time);
        // The first boundary at or after that many days, and its neighbours.
        const std::uint64_t n =
            std::uint64_t((unsigned __int128)std::chrono::nanoseconds(days).count() * FrameRateNumerator /
                          (FrameRateDenominator * 1'000'000'000ull)) + 1;
        for (const std::uint64_t k : {n - 1, n, n + 1, n + 1006, n + 1007})
            ASSERT_EQ((clock.boundaryTime(k) - start).count(), exactNanos(k)) << days.count() << " days, boundary " << k;

        time.time = clock.boundaryTime(n) - nanoseconds(1);
        EXPECT_EQ(clock.boundariesPassed(), n - 1) << days.count() << " days";
        EXPECT_FALSE(clock.inVerticalRetrace());
        time.time += nanoseconds(1);
        EXPECT_EQ(clock.boundariesPassed(), n);
        EXPECT_TRUE(clock.inVerticalRetrace());
        time.time += nanoseconds(100'000); // past the 63.6 us pulse
        EXPECT_FALSE(clock.inVerticalRetrace());

        // Held that long, the waits go on one boundary at a time, each on its deadline.
        auto state = std::make_unique<DisplayState>();
        for (std::uint64_t k = n + 1; k <= n + 3; ++k) {
            clock.waitFrame(*state);
            ASSERT_EQ(clock.lastBoundary(), k);
            ASSERT_EQ((time.time - start).count(), exactNanos(k));
        }
    }
}

TEST(RealtimeClock, ALateCallerWaitsForTheNextBoundaryAndNothingIsMadeUp)
{
    ManualTime time;
    RealtimeClock clock(nullptr, &time);
    auto state = std::make_unique<DisplayState>();
    clock.waitFrame(*state);
    ASSERT_EQ(clock.lastBoundary(), 1u);
    time.time += std::chrono::milliseconds(50); // three and a half frames of work
    clock.waitFrame(*state);
    EXPECT_EQ(clock.lastBoundary(), 5u); // 64.3 ms from the start: boundaries 2 to 4 are skipped
    EXPECT_EQ(time.time, clock.boundaryTime(5));
    clock.waitFrame(*state);
    EXPECT_EQ(clock.lastBoundary(), 6u); // one on, not a burst of catch-up
}

// A host that drops pictures rather than steps takes the boundaries that
// fell while it drew, without sleeping, and then waits again.
TEST(RealtimeClock, ABehindHostTakesTheFallenBoundariesOneByOneWithoutSleeping)
{
    ManualTime time;
    RealtimeClock clock(nullptr, &time);
    ASSERT_TRUE(clock.waitBoundary());
    EXPECT_FALSE(clock.passDueBoundary()); // on time: nothing has fallen
    time.time += std::chrono::milliseconds(50); // a picture that took three and a half frames
    const auto drawn = time.time;
    for (std::uint64_t n = 2; n <= 4; ++n) {
        EXPECT_TRUE(clock.behind());
        ASSERT_TRUE(clock.passDueBoundary());
        EXPECT_EQ(clock.lastBoundary(), n);
    }
    EXPECT_EQ(time.time, drawn);
    EXPECT_FALSE(clock.behind());
    EXPECT_FALSE(clock.passDueBoundary());
    ASSERT_TRUE(clock.waitBoundary());
    EXPECT_EQ(clock.lastBoundary(), 5u);
    EXPECT_EQ(time.time, clock.boundaryTime(5));

    // Paused or asked to end, nothing is taken.
    time.time += std::chrono::milliseconds(50);
    clock.pause();
    EXPECT_FALSE(clock.passDueBoundary());
    clock.resume();
    clock.requestStop();
    EXPECT_FALSE(clock.passDueBoundary());
    EXPECT_EQ(clock.lastBoundary(), 5u);
}

TEST(RealtimeClock, TheRetracePulseIsTwoLinesAndACallInItWaitsAWholeFrame)
{
    ManualTime time;
    const auto start = time.time;
    RealtimeClock clock(nullptr, &time);
    const nanoseconds pulse(FrameNanosNumerator * RetraceLines / FrameLines / FrameNanosDenominator); // 63,555 ns
    const struct {
        nanoseconds at;
        bool inPulse;
    } cases[] = {{nanoseconds(0), true},         {pulse - nanoseconds(1), true}, {pulse + nanoseconds(1), false},
                 {nanoseconds(7'000'000), false}, {clock.boundaryTime(3) - start, true}};
    for (const auto& c : cases) {
        time.time = start + c.at;
        EXPECT_EQ(clock.inVerticalRetrace(), c.inPulse) << c.at.count() << " ns";
    }
    // Called again straight after a boundary, inside its pulse: the wait is
    // for the next boundary, never the one just taken.
    auto state = std::make_unique<DisplayState>();
    time.time = start + nanoseconds(14'000'000);
    clock.waitFrame(*state);
    ASSERT_EQ(clock.lastBoundary(), 1u);
    ASSERT_TRUE(clock.inVerticalRetrace());
    clock.waitFrame(*state);
    EXPECT_EQ(clock.lastBoundary(), 2u);
    EXPECT_EQ(time.time, clock.boundaryTime(2));
}

TEST(RealtimeClock, StopEndsAWaitPromptly)
{
    auto state = std::make_unique<DisplayState>();
    RealtimeClock clock;
    std::atomic<bool> threw = false;
    auto waiting = std::async(std::launch::async, [&] {
        try {
            for (;;)
                clock.waitFrame(*state);
        } catch (const StopRequested&) {
            threw = true;
        }
        return Clock::now();
    });
    std::this_thread::sleep_for(milliseconds(30));
    const auto asked = Clock::now();
    clock.requestStop();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_TRUE(threw);
    EXPECT_LT(msBetween(asked, waiting.get()), 100.0);

    // Once stopped, every later wait ends at once.
    EXPECT_THROW(clock.waitFrame(*state), StopRequested);
}

// Keeps what it is handed at each boundary, and when.
class RecordingPresenter final : public FrameSink {
public:
    void onFrameBoundary(std::uint64_t boundary, const DisplayState& shown) override
    {
        boundaries.push_back(boundary);
        starts.push_back(shown.DisplayStart);
        onTime.push_back(time->now() >= clock->boundaryTime(boundary));
    }
    TimeSource* time = nullptr;
    const RealtimeClock* clock = nullptr; // set once the clock exists
    std::vector<std::uint64_t> boundaries;
    std::vector<std::uint16_t> starts;
    std::vector<bool> onTime;
};

TEST(RealtimeClock, EachBoundaryPublishesTheStateTheShowLeftBeforeTheWaitReturns)
{
    ManualTime time;
    RecordingPresenter presenter;
    RealtimeClock clock(&presenter, &time);
    presenter.time = &time;
    presenter.clock = &clock;
    auto state = std::make_unique<DisplayState>();
    for (std::uint16_t start = 5; start < 8; ++start) {
        state->DisplayStart = start;
        clock.waitFrame(*state);
        ASSERT_EQ(presenter.boundaries.size(), std::size_t(start - 4));
        EXPECT_EQ(presenter.boundaries.back(), clock.lastBoundary());
        EXPECT_EQ(presenter.starts.back(), start);
        EXPECT_TRUE(presenter.onTime.back());
    }
}

} // namespace
} // namespace retrace
