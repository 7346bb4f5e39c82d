// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/window_layout.h"

#include <algorithm>

namespace retrace {

FrameLayout layoutFrame(int frameWidth, int frameHeight, int outputWidth, int outputHeight)
{
    FrameLayout layout;
    PixelRect& s = layout.screen;
    // An output wider than 4:3 is filled in height. For example, 1920x1080 gives 5760 >= 4320, so
    // the screen is 1440x1080 at x 240.
    if (outputWidth * 3 >= outputHeight * 4) {
        s.h = outputHeight;
        s.w = outputHeight * 4 / 3;
    } else {
        s.w = outputWidth;
        s.h = outputWidth * 3 / 4;
    }
    s.x = (outputWidth - s.w) / 2;
    s.y = (outputHeight - s.h) / 2;
    // Each scale is at least 1 and guards against a zero frame size. A 320x200 frame in 1440x1080
    // gives scaleX 4 and scaleY 5.
    layout.scaleX = std::max(1, s.w / std::max(1, frameWidth));
    layout.scaleY = std::max(1, s.h / std::max(1, frameHeight));
    return layout;
}

PixelRect initialWindowSize(int usableWidth, int usableHeight)
{
    // For example, 1920x1080 usable fits 1632x918, and min(2, 1) gives 640x480.
    const int fitWidth = usableWidth * 85 / 100;
    const int fitHeight = usableHeight * 85 / 100;
    const int multiple = std::max(1, std::min(fitWidth / BaseWindowWidth, fitHeight / BaseWindowHeight));
    return PixelRect{0, 0, BaseWindowWidth * multiple, BaseWindowHeight * multiple};
}

} // namespace retrace
