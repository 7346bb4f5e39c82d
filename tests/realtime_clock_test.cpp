#include "display/realtime_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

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

TEST(RealtimeClock, FramePeriodIsTheAdaptersOnAverage)
{
    EXPECT_NEAR(double(FrameNanosNumerator) / FrameNanosDenominator / 1e6, FramePeriodMs, 1e-9);

    auto state = std::make_unique<DisplayState>();
    RealtimeClock clock;
    clock.waitFrame(*state);
    const auto first = Clock::now();
    const std::uint64_t firstBoundary = clock.lastBoundary();
    constexpr int Frames = 70;
    for (int i = 0; i < Frames; ++i) {
        const std::uint64_t before = clock.lastBoundary();
        clock.waitFrame(*state);
        // Each wait ends at a boundary that has really come, never early.
        EXPECT_GE(Clock::now(), clock.boundaryTime(clock.lastBoundary()));
        EXPECT_GT(clock.lastBoundary(), before);
    }
    const double meanMs = msBetween(first, Clock::now()) / Frames;
    EXPECT_NEAR(meanMs, FramePeriodMs, 0.3);
    // Waiting back to back, the show may only miss a boundary when this machine stalls.
    EXPECT_LE(clock.lastBoundary() - firstBoundary, std::uint64_t(Frames + 3));
}

TEST(RealtimeClock, ALateCallerWaitsForTheNextBoundaryAndNothingIsMadeUp)
{
    auto state = std::make_unique<DisplayState>();
    RealtimeClock clock;
    clock.waitFrame(*state);
    const std::uint64_t before = clock.lastBoundary();
    std::this_thread::sleep_for(milliseconds(50)); // three and a half frames of work

    clock.waitFrame(*state);
    const auto returned = Clock::now();
    const std::uint64_t late = clock.lastBoundary();
    // The boundaries passed during the work are skipped: the wait returned at the
    // boundary that came first after the call, and the count matches the time.
    EXPECT_GE(late, before + 4);
    EXPECT_LE(late, clock.boundariesPassed());
    EXPECT_LE(clock.boundariesPassed() - late, 1u);
    EXPECT_LT(msBetween(clock.boundaryTime(late), returned), 5.0);

    // The next wait is one boundary on, a frame later, not a burst of catch-up.
    clock.waitFrame(*state);
    EXPECT_EQ(clock.lastBoundary(), late + 1);
    EXPECT_GT(msBetween(returned, Clock::now()), FramePeriodMs - 2.0);
}

TEST(RealtimeClock, ACallDuringTheRetracePulseWaitsAWholeFrame)
{
    auto state = std::make_unique<DisplayState>();
    RealtimeClock clock;
    clock.waitFrame(*state);
    for (int i = 0; i < 5; ++i) {
        clock.waitFrame(*state);
        const auto returned = Clock::now();
        const std::uint64_t boundary = clock.lastBoundary();
        clock.waitFrame(*state);
        EXPECT_EQ(clock.lastBoundary(), boundary + 1);
        EXPECT_GT(msBetween(returned, Clock::now()), FramePeriodMs - 2.0);
    }
    // Over whole frames the pulse is on for 2 of 449 lines.
    int on = 0;
    int total = 0;
    const auto until = Clock::now() + milliseconds(100);
    while (Clock::now() < until) {
        on += clock.inVerticalRetrace() ? 1 : 0;
        ++total;
    }
    EXPECT_GT(on, 0);
    EXPECT_LT(double(on) / total, 0.02);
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

TEST(RealtimeClock, EachBoundaryPublishesTheStateTheShowLeft)
{
    int wakes = 0;
    FrameMailbox mailbox([&] { ++wakes; });
    RealtimeClock clock(&mailbox);
    auto state = std::make_unique<DisplayState>();
    auto taken = std::make_unique<DisplayState>();
    std::uint64_t boundary = 0;
    EXPECT_FALSE(mailbox.takeLatest(*taken, boundary));

    state->DisplayStart = 5;
    clock.waitFrame(*state);
    state->DisplayStart = 6; // after the boundary: shows at the next one
    ASSERT_TRUE(mailbox.takeLatest(*taken, boundary));
    EXPECT_EQ(taken->DisplayStart, 5);
    EXPECT_EQ(boundary, clock.lastBoundary());
    EXPECT_FALSE(mailbox.takeLatest(*taken, boundary));

    // Frames not yet taken are replaced by newer ones; the taker is woken once.
    clock.waitFrame(*state);
    state->DisplayStart = 7;
    clock.waitFrame(*state);
    EXPECT_EQ(wakes, 2);
    ASSERT_TRUE(mailbox.takeLatest(*taken, boundary));
    EXPECT_EQ(taken->DisplayStart, 7);
    EXPECT_EQ(boundary, clock.lastBoundary());
}

} // namespace
} // namespace retrace
