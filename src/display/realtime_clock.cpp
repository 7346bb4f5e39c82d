#include "display/realtime_clock.h"

namespace retrace {

RealtimeClock::RealtimeClock(FramePublisher* publisher) : publisher_(publisher), start_(Clock::now()) {}

std::int64_t RealtimeClock::scaledNanosSinceStart() const
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_).count();
    return elapsed * FrameNanosDenominator;
}

RealtimeClock::Clock::time_point RealtimeClock::boundaryTime(std::uint64_t n) const
{
    // Rounded up, so that at boundaryTime(n) boundary n has surely passed.
    const std::int64_t scaled = std::int64_t(n) * FrameNanosNumerator;
    const std::int64_t nanos = (scaled + FrameNanosDenominator - 1) / FrameNanosDenominator;
    return start_ + std::chrono::nanoseconds(nanos);
}

std::uint64_t RealtimeClock::boundariesPassed() const
{
    return std::uint64_t(scaledNanosSinceStart() / FrameNanosNumerator);
}

bool RealtimeClock::inVerticalRetrace()
{
    const std::int64_t intoFrame = scaledNanosSinceStart() % FrameNanosNumerator;
    return intoFrame < FrameNanosNumerator * RetraceLines / FrameLines;
}

void RealtimeClock::waitFrame(const DisplayState& shown)
{
    if (stop_.load())
        throw StopRequested{};

    // The next boundary to come: a caller that is late has missed the ones in
    // between, and one inside a retrace pulse waits for the following pulse.
    std::uint64_t next = boundariesPassed() + 1;
    if (next <= lastBoundary_)
        next = lastBoundary_ + 1;
    const auto deadline = boundaryTime(next);

    // A timed wait on Linux wakes well inside the 0.5 ms a boundary may be
    // late (the window program asks for no timer slack on this thread), so the
    // wait sleeps right up to the deadline and never spins.
    {
        std::unique_lock lock(mutex_);
        if (stopped_.wait_until(lock, deadline, [this] { return stop_.load(); }))
            throw StopRequested{};
    }

    lastBoundary_ = next;
    if (publisher_ != nullptr)
        publisher_->publishFrame(next, shown);
}

void RealtimeClock::requestStop()
{
    {
        const std::lock_guard lock(mutex_);
        stop_.store(true);
    }
    stopped_.notify_all();
}

} // namespace retrace
