// SPDX-License-Identifier: GPL-2.0-or-later
#include "web/web_clock.h"

#include <algorithm>

#include <emscripten.h>

namespace retrace {

namespace {

// The step-time ring keeps the most recent 4096 steps; once it is full, endStep() overwrites the
// oldest entry at nextStep_.
constexpr std::size_t StepsKept = 4096;

} // namespace

WebClock::WebClock() : start_(emscripten_get_now())
{
    steps_.reserve(StepsKept);
}

double WebClock::showMillis() const
{
    // While paused, the time stands at pausedAt_, so due() reports no new boundaries until
    // resume().
    const double now = paused_ ? pausedAt_ : emscripten_get_now();
    return now - start_ - pausedTotal_;
}

void WebClock::holdAt(std::uint64_t n)
{
    pausedAt_ = emscripten_get_now();
    paused_ = true;
    // The paused total is chosen so that showMillis() gives exactly n * FrameMillis; for n = 10
    // that is about 142.68 ms.
    pausedTotal_ = pausedAt_ - start_ - double(n) * FrameMillis;
    last_ = n > 0 ? n - 1 : 0;
}

bool WebClock::due(std::uint64_t n) const
{
    return showMillis() >= double(n) * FrameMillis;
}

void WebClock::pause()
{
    if (paused_)
        return;
    pausedAt_ = emscripten_get_now();
    paused_ = true;
}

void WebClock::resume()
{
    if (!paused_)
        return;
    // This adds the paused stretch, including any set by holdAt(), so show time goes on from where
    // it stood.
    pausedTotal_ += emscripten_get_now() - pausedAt_;
    paused_ = false;
}

void WebClock::beginStep(std::uint64_t n)
{
    last_ = n;
    outside_ = 0;
    stepStart_ = emscripten_get_now();
    if (firstBoundaryTime_ < 0)
        firstBoundaryTime_ = stepStart_;
}

void WebClock::endStep()
{
    // Time reported through leaveOutOfStep() is taken out, so only the program's own work is
    // counted.
    const double millis = emscripten_get_now() - stepStart_ - outside_;
    if (steps_.size() < StepsKept)
        steps_.push_back(millis);
    else
        steps_[nextStep_] = millis;
    // While filling, nextStep_ equals the size, so it wraps to 0, the oldest entry, exactly when
    // the ring fills.
    nextStep_ = (nextStep_ + 1) % StepsKept;
}

double WebClock::medianStepMillis() const
{
    if (steps_.empty())
        return 0;
    // The median works on a copy so the ring's order is kept; with an even count it takes the
    // upper middle value, index 2 of 4.
    std::vector<double> sorted = steps_;
    const auto middle = sorted.begin() + std::ptrdiff_t(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    return *middle;
}

} // namespace retrace
