// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/progress.h"

#include <algorithm>

namespace retrace {

namespace {

// At most ten redraws a second; the clock is read only every few frames.
constexpr auto RedrawInterval = std::chrono::milliseconds(100);
constexpr std::uint64_t FramesBetweenClockReads = 8;
constexpr int BarWidth = 24;

} // namespace

// The speed is seconds of show rendered per second of work, or 0 before any time has passed. The
// bar and the time left appear only when the expected count is known and not yet passed; a run
// that goes past its estimate, or an expected count of 0, gets the short form. For example, 50 of
// 100 boundaries gives int(24 * 50 / 100) = 12, so twelve '#' followed by twelve '.'. The time
// left is the show time still to come divided by the speed.
std::string ProgressMeter::line(std::uint64_t boundary, std::uint64_t expected, double elapsed)
{
    const double showSeconds = double(boundary) / FrameRateHz;
    const double speed = elapsed > 0 ? showSeconds / elapsed : 0;
    char text[160];
    int n;
    if (expected >= boundary && expected > 0) {
        const int filled = int(double(BarWidth) * double(boundary) / double(expected));
        std::string bar(std::size_t(filled), '#');
        bar.resize(BarWidth, '.');
        const double left = speed > 0 ? (double(expected - boundary) / FrameRateHz) / speed : 0;
        n = std::snprintf(text, sizeof text, "[%s] %llu/~%llu frames, %.1f s of show, %.0fx real time, ~%.0f s left",
                          bar.c_str(), static_cast<unsigned long long>(boundary),
                          static_cast<unsigned long long>(expected), showSeconds, speed, left);
    } else {
        n = std::snprintf(text, sizeof text, "%llu frames, %.1f s of show, %.0fx real time",
                          static_cast<unsigned long long>(boundary), showSeconds, speed);
    }
    return std::string(text, std::size_t(std::max(n, 0)));
}

void ProgressMeter::onFrameBoundary(std::uint64_t boundary, const DisplayState&)
{
    // Recorded on every call, even when disabled or between redraws, so that finish() reports the
    // last boundary reached.
    boundary_ = boundary;
    // Only boundaries 0, 8, 16 and so on go on to read the clock.
    if (!enabled_ || boundary % FramesBetweenClockReads != 0)
        return;
    const Clock::time_point now = Clock::now();
    // shown_ starts at start_, so the first redraw comes at least 100 ms after construction.
    if (now - shown_ < RedrawInterval)
        return;
    shown_ = now;
    const std::string text = line(boundary, expected_, std::chrono::duration<double>(now - start_).count());
    // The carriage return goes back to the start of the same line, and spaces cover what a longer
    // earlier line left: 60 characters then 55 gives 5 spaces.
    const std::size_t blank = width_ > text.size() ? width_ - text.size() : 0;
    width_ = text.size();
    std::fprintf(out_, "\r%s%*s", text.c_str(), int(blank), "");
    std::fflush(out_);
}

void ProgressMeter::finish()
{
    if (!enabled_)
        return;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    // An expected count of 0 selects the short form, with no bar and no time left, before the
    // total time is appended.
    const std::string text = line(boundary_, 0, elapsed);
    const std::size_t blank = width_ > text.size() ? width_ - text.size() : 0;
    std::fprintf(out_, "\r%s, done in %.1f s%*s\n", text.c_str(), elapsed, int(blank), "");
    std::fflush(out_);
}

} // namespace retrace
