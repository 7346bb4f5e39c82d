// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Where a frame goes in the window: the picture always fills a 4:3 screen, as
// on the monitor, whatever the mode's raster, letterboxed in black.
namespace retrace {

struct PixelRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

struct FrameLayout {
    PixelRect screen;  // the 4:3 area the frame is shown in, centred
    int scaleX = 1;    // whole-pixel enlargement before the smooth remainder
    int scaleY = 1;
};

// A frame of `frameWidth` x `frameHeight` shown in an output of `outputWidth` x
// `outputHeight` pixels.
FrameLayout layoutFrame(int frameWidth, int frameHeight, int outputWidth, int outputHeight);

constexpr int BaseWindowWidth = 640;
constexpr int BaseWindowHeight = 480;

// The window's first size: the largest whole multiple of 640 x 480 that fits
// 85 % of the desktop's usable area, and never less than 640 x 480.
PixelRect initialWindowSize(int usableWidth, int usableHeight);

} // namespace retrace
