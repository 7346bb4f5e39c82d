// SPDX-License-Identifier: GPL-2.0-or-later
#include "display/frame_clock.h"

namespace retrace {

// Hands the boundary to each sink in turn, each returning before the next is called.
void VirtualClock::present(std::uint64_t boundary, const DisplayState& shown)
{
    for (FrameSink* sink : sinks_)
        sink->onFrameBoundary(boundary, shown);
}

} // namespace retrace
