// SPDX-License-Identifier: GPL-2.0-or-later
#include "web/web_clock.h"

#include <algorithm>
#include <cmath>

#include <emscripten.h>

// Gives the main thread back to the browser until its next animation frame;
// the program resumes inside that frame's callback, where a picture drawn
// goes to the screen at once. In a hidden page no animation frame comes.
EM_ASYNC_JS(void, retrace_web_next_animation_frame, (), {
    await new Promise((resolve) => requestAnimationFrame(resolve));
});

namespace retrace {

namespace {

constexpr std::size_t StepsKept = 4096;
// The retrace pulse lasts 2 of the frame's 449 scan lines.
constexpr double RetraceMillis = FrameMillis * 2.0 / 449.0;

double boundaryMillis(std::uint64_t n)
{
    return double(n) * FrameMillis;
}

} // namespace

WebClock::WebClock(WebFramePublisher& publisher) : publisher_(publisher), start_(emscripten_get_now())
{
    steps_.reserve(StepsKept);
}

double WebClock::showMillis() const
{
    const double now = paused_ ? pausedAt_ : emscripten_get_now();
    return now - start_ - pausedTotal_;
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
    pausedTotal_ += emscripten_get_now() - pausedAt_;
    paused_ = false;
}

bool WebClock::inVerticalRetrace()
{
    return std::fmod(showMillis(), FrameMillis) < RetraceMillis;
}

void WebClock::recordStep(double millis)
{
    if (steps_.size() < StepsKept)
        steps_.push_back(millis);
    else
        steps_[nextStep_] = millis;
    nextStep_ = (nextStep_ + 1) % StepsKept;
}

double WebClock::medianStepMillis() const
{
    if (steps_.empty())
        return 0;
    std::vector<double> sorted = steps_;
    const auto middle = sorted.begin() + std::ptrdiff_t(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    return *middle;
}

void WebClock::waitFrame(const DisplayState& shown)
{
    if (stepStart_ >= 0)
        recordStep(emscripten_get_now() - stepStart_ - outside_);
    const std::uint64_t next = last_ + 1;
    while (showMillis() < boundaryMillis(next))
        retrace_web_next_animation_frame();
    last_ = next;
    stepStart_ = emscripten_get_now();
    if (firstBoundaryTime_ < 0)
        firstBoundaryTime_ = stepStart_;
    outside_ = 0;
    publisher_.publishFrame(next, shown, showMillis() < boundaryMillis(next + 1));
}

} // namespace retrace
