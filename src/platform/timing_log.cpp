// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/timing_log.h"

#include <cstdio>

namespace retrace {

namespace {

// Enough for a whole show and a long wait at its end without reallocating.
constexpr std::size_t ExpectedBoundaries = 1 << 15;

std::int64_t realtimeNanos()
{
    // This is wall-clock time since the epoch, so it can be set beside times taken outside the
    // process.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

TimingLog::TimingLog(std::string path) : path_(std::move(path))
{
    // Memory is reserved only when a log will be written.
    if (enabled())
        boundaries_.reserve(ExpectedBoundaries);
}

void TimingLog::boundary(std::uint64_t boundary)
{
    // Nothing is recorded until a clock is attached. Lateness is now minus the boundary's due
    // time, and it is negative when released early.
    if (enabled() && clock_) {
        const auto late = RealtimeClock::Clock::now() - clock_->boundaryTime(boundary);
        boundaries_.push_back({boundary, std::chrono::duration_cast<std::chrono::nanoseconds>(late).count()});
    }
}

void TimingLog::firstPresented()
{
    // Zero means not yet set, so only the first call records.
    if (enabled() && firstPresentedRealtimeNanos_ == 0)
        firstPresentedRealtimeNanos_ = realtimeNanos();
}

void TimingLog::ranAhead(std::uint64_t boundary, std::chrono::steady_clock::duration took)
{
    // This is stored whether or not logging is enabled; the last call wins.
    ranAheadTo_ = boundary;
    ranAheadNanos_ = std::chrono::duration_cast<std::chrono::nanoseconds>(took).count();
}

void TimingLog::write() const
{
    if (!enabled())
        return;
    // The file is truncated, and if it cannot be opened the log is dropped without a word.
    std::FILE* out = std::fopen(path_.c_str(), "w");
    if (!out)
        return;
    std::fprintf(out, "first-presented %lld\n", static_cast<long long>(firstPresentedRealtimeNanos_));
    // A ranAheadTo_ of 0 means no run ahead, and the line is left out.
    if (ranAheadTo_ != 0)
        std::fprintf(out, "run-ahead %llu %lld\n", static_cast<unsigned long long>(ranAheadTo_),
                     static_cast<long long>(ranAheadNanos_));
    for (const Boundary& b : boundaries_)
        std::fprintf(out, "%llu %lld\n", static_cast<unsigned long long>(b.number), static_cast<long long>(b.lateNanos));
    std::fclose(out);
}

} // namespace retrace
