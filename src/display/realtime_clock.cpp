// SPDX-License-Identifier: GPL-2.0-or-later
#include "display/realtime_clock.h"

namespace retrace {

void SteadyTime::sleepUntil(Clock::time_point deadline, const std::atomic<bool>& stop)
{
    std::unique_lock lock(mutex_);
    woken_.wait_until(lock, deadline, [&] { return stop.load(); });
}

void SteadyTime::wake()
{
    // Taking the lock orders the caller's store of `stop` before a sleeper's
    // look at it, so no wake is lost between the look and the wait.
    { const std::lock_guard lock(mutex_); }
    woken_.notify_all();
}

RealtimeClock::RealtimeClock(FrameSink* presenter, TimeSource* time)
    : presenter_(presenter), time_(time ? time : &systemTime_), start_(time_->now())
{
}

// The products below stay exact for as long as a steady clock's nanoseconds
// can count (292 years): whole groups of FrameNanosDenominator frames, each
// a whole FrameNanosNumerator nanoseconds, are taken apart from the rest, so
// no product grows past about 1.5e13.

RealtimeClock::Position RealtimeClock::positionNow() const
{
    const Clock::time_point now = paused_ ? pausedAt_ : time_->now(); // a paused clock reads the moment it stopped
    const std::int64_t elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start_).count();
    const std::int64_t nanos = elapsed < 0 ? 0 : elapsed; // a steady clock never goes back; one that did reads as the start
    const std::int64_t groups = nanos / FrameNanosNumerator;
    const std::int64_t scaledRest = nanos % FrameNanosNumerator * FrameNanosDenominator;
    return {std::uint64_t(groups) * FrameNanosDenominator + std::uint64_t(scaledRest / FrameNanosNumerator),
            scaledRest % FrameNanosNumerator};
}

RealtimeClock::Clock::time_point RealtimeClock::boundaryTime(std::uint64_t n) const
{
    // Rounded up, so that at boundaryTime(n) boundary n has surely passed.
    const std::int64_t groups = std::int64_t(n / FrameNanosDenominator);
    const std::int64_t scaledRest = std::int64_t(n % FrameNanosDenominator) * FrameNanosNumerator;
    const std::int64_t nanos =
        groups * FrameNanosNumerator + (scaledRest + FrameNanosDenominator - 1) / FrameNanosDenominator;
    return start_ + std::chrono::nanoseconds(nanos);
}

std::uint64_t RealtimeClock::boundariesPassed() const
{
    return positionNow().boundaries;
}

void RealtimeClock::startAt(std::uint64_t n)
{
    paused_ = false;
    start_ = time_->now();
    start_ -= boundaryTime(n) - start_;
    lastBoundary_ = n;
}

void RealtimeClock::pause()
{
    if (paused_)
        return;
    paused_ = true;
    pausedAt_ = time_->now();
}

void RealtimeClock::resume()
{
    if (!paused_)
        return;
    paused_ = false;
    const auto now = time_->now();
    if (now > pausedAt_)
        start_ += now - pausedAt_;
}

bool RealtimeClock::inVerticalRetrace()
{
    return positionNow().scaledIntoFrame < FrameNanosNumerator * RetraceLines / FrameLines;
}

bool RealtimeClock::waitBoundary()
{
    if (stop_.load())
        return false;
    // A wait on a paused clock counts from where it stopped.
    resume();

    // The next boundary to come: a caller that is late has missed the ones in
    // between, and one inside a retrace pulse waits for the following pulse.
    std::uint64_t next = boundariesPassed() + 1;
    if (next <= lastBoundary_)
        next = lastBoundary_ + 1;
    time_->sleepUntil(boundaryTime(next), stop_);
    if (stop_.load())
        return false;
    lastBoundary_ = next;
    return true;
}

bool RealtimeClock::passDueBoundary()
{
    if (stop_.load() || paused_ || !behind())
        return false;
    ++lastBoundary_;
    return true;
}

void RealtimeClock::waitFrame(const DisplayState& shown)
{
    if (!waitBoundary())
        throw StopRequested{};
    if (presenter_ != nullptr)
        presenter_->onFrameBoundary(lastBoundary_, shown);
}

void RealtimeClock::requestStop()
{
    stop_.store(true);
    time_->wake();
}

} // namespace retrace
