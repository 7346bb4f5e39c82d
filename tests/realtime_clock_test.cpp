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

TEST(RealtimeClock, ALateCallerWaitsForTheNextBoundaryAndNothingIsMadeUp)
{
    auto state = std::make_unique<DisplayState>();
    RealtimeClock clock;
    clock.waitFrame(*state);
    const std::uint64_t before = clock.lastBoundary();
    std::this_thread::sleep_for(milliseconds(50)); // three and a half frames of work

    const auto called = Clock::now();
    const std::uint64_t passedAtCall = clock.boundariesPassed();
    clock.waitFrame(*state);
    const std::uint64_t late = clock.lastBoundary();
    // The boundaries passed during the work are skipped: the wait returns at
    // the first boundary after the call (one later only if this machine
    // stalled inside the call itself).
    EXPECT_GE(late, before + 4);
    EXPECT_GT(clock.boundaryTime(late), called);
    EXPECT_GE(late, passedAtCall + 1);
    EXPECT_LE(late, passedAtCall + 2);

    // The next wait is one boundary on, a frame later, not a burst of catch-up.
    clock.waitFrame(*state);
    EXPECT_EQ(clock.lastBoundary(), late + 1);
    EXPECT_GE(Clock::now(), clock.boundaryTime(late + 1));
}

TEST(RealtimeClock, ACallDuringTheRetracePulseWaitsAWholeFrame)
{
    auto state = std::make_unique<DisplayState>();
    RealtimeClock clock;
    clock.waitFrame(*state);
    for (int i = 0; i < 5; ++i) {
        clock.waitFrame(*state);
        const std::uint64_t boundary = clock.lastBoundary();
        // Called again straight after a boundary, inside its pulse: the wait
        // is for the next boundary, never the one just taken.
        clock.waitFrame(*state);
        EXPECT_EQ(clock.lastBoundary(), boundary + 1);
        EXPECT_GE(Clock::now(), clock.boundaryTime(boundary + 1));
    }
    // Over whole frames the pulse is on for 2 of 449 lines. Sampled for at
    // least 100 ms, and on a busy machine until a pulse has been seen.
    int on = 0;
    int total = 0;
    const auto started = Clock::now();
    while (Clock::now() < started + milliseconds(100) || (on == 0 && Clock::now() < started + milliseconds(3000))) {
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

// Keeps what it is handed at each boundary, and when.
class RecordingPublisher final : public FramePublisher {
public:
    void publishFrame(std::uint64_t boundary, const DisplayState& shown) override
    {
        boundaries.push_back(boundary);
        starts.push_back(shown.DisplayStart);
        onTime.push_back(Clock::now() >= clock->boundaryTime(boundary));
        threads.push_back(std::this_thread::get_id());
    }
    const RealtimeClock* clock = nullptr; // set once the clock exists
    std::vector<std::uint64_t> boundaries;
    std::vector<std::uint16_t> starts;
    std::vector<bool> onTime;
    std::vector<std::thread::id> threads;
};

TEST(RealtimeClock, EachBoundaryPublishesTheStateTheShowLeftOnTheShowsThread)
{
    RecordingPublisher publisher;
    RealtimeClock clock(&publisher);
    publisher.clock = &clock;
    auto state = std::make_unique<DisplayState>();
    for (std::uint16_t start = 5; start < 8; ++start) {
        state->DisplayStart = start;
        clock.waitFrame(*state);
        // Handed over before the wait returned, at the boundary it returned at.
        ASSERT_EQ(publisher.boundaries.size(), std::size_t(start - 4));
        EXPECT_EQ(publisher.boundaries.back(), clock.lastBoundary());
        EXPECT_EQ(publisher.starts.back(), start);
        EXPECT_TRUE(publisher.onTime.back());
        EXPECT_EQ(publisher.threads.back(), std::this_thread::get_id());
    }
}

} // namespace
} // namespace retrace
