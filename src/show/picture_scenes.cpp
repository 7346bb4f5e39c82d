// SPDX-License-Identifier: GPL-2.0-or-later
#include "show/picture_scenes.h"

#include <algorithm>

#include "show/scenes.h"

namespace retrace {

namespace {

constexpr int PulseBytes = 39; // entries 0..12 throb; the rest keep the picture's colours

} // namespace

void rotatePalette(std::array<std::uint8_t, DacSize>& palette)
{
    std::rotate(palette.begin() + 3, palette.begin() + 6, palette.end());
}

void flashPicture(Intro& in)
{
    Display& d = in.display;
    const std::uint8_t* picture = d.palette.PaletteBuffer.data();
    runPaletteOp(d, FadeAllToWhite, DacSize, nullptr);
    runPaletteOp(d, FadeAllDownTo, DacSize, picture); // the picture emerges from the white
    waitFrames(d, 160);
    runPaletteOp(d, FadeAllToWhite, DacSize, nullptr);
    fadeOutFull(d);
}

void cyclePicture(Intro& in)
{
    Display& d = in.display;
    auto& palette = d.palette.PaletteBuffer;
    fadeInFull(d, palette.data());
    for (int i = 0; i < CyclePictureFrames; ++i) {
        rotatePalette(palette);
        waitFrame(d);
        writePalette(d, palette.data());
    }
    fadeOutFull(d);
}

void closingPulse(Intro& in)
{
    Display& d = in.display;
    const std::uint8_t* picture = d.palette.PaletteBuffer.data();
    fadeInFull(d, picture);
    for (;;) {
        do {
            waitFrame(d);
            d.palette.DacStartIndex = 0;
            runPaletteOp(d, StepToBlack, PulseBytes, nullptr);
        } while (d.palette.DoneFlag != 1);
        do {
            waitFrame(d); // two steps a frame: up in half the time it took down
            d.palette.DacStartIndex = 0;
            runPaletteOp(d, StepUpTo, PulseBytes, picture);
            runPaletteOp(d, StepUpTo, PulseBytes, picture);
        } while (d.palette.DoneFlag != 1);
        // Only after a whole pulse: a key pressed any time before is waiting now.
        if (in.keyboard->keyWaiting()) {
            in.keyboard->readKey();
            fadeOutFull(d);
            closeDataFile(in.show.dataFile);
            return;
        }
    }
}

} // namespace retrace
