// SPDX-License-Identifier: GPL-2.0-or-later
#include "display/frame_clock.h"

namespace retrace {

void VirtualClock::waitFrame(const DisplayState& shown)
{
    if ((limit_ != 0 && boundaries_ >= limit_) || (stop_ && stop_->load(std::memory_order_relaxed) != 0))
        throw StopRequested{};
    ++boundaries_;
    for (FrameSink* sink : sinks_)
        sink->onFrameBoundary(boundaries_, shown);
}

} // namespace retrace
