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

Routine flashPicture(Intro& in)
{
    Display& d = in.display;
    const std::uint8_t* picture = d.palette.PaletteBuffer.data();
    co_await runPaletteOp(d, FadeAllToWhite, DacSize, nullptr);
    co_await runPaletteOp(d, FadeAllDownTo, DacSize, picture); // the picture emerges from the white
    co_await waitFrames(d, 160);
    co_await runPaletteOp(d, FadeAllToWhite, DacSize, nullptr);
    co_await fadeOutFull(d);
}

Routine cyclePicture(Intro& in)
{
    Display& d = in.display;
    auto& palette = d.palette.PaletteBuffer;
    co_await fadeInFull(d, palette.data());
    for (int i = 0; i < CyclePictureFrames; ++i) {
        rotatePalette(palette);
        co_await waitFrame(d);
        writePalette(d, palette.data());
    }
    co_await fadeOutFull(d);
}

Routine closingPulse(Intro& in)
{
    Display& d = in.display;
    const std::uint8_t* picture = d.palette.PaletteBuffer.data();
    co_await fadeInFull(d, picture);
    for (;;) {
        do {
            co_await waitFrame(d);
            d.palette.DacStartIndex = 0;
            runPaletteOp(d, StepToBlack, PulseBytes, nullptr);
        } while (d.palette.DoneFlag != 1);
        do {
            co_await waitFrame(d); // two steps a frame: up in half the time it took down
            d.palette.DacStartIndex = 0;
            runPaletteOp(d, StepUpTo, PulseBytes, picture);
            runPaletteOp(d, StepUpTo, PulseBytes, picture);
        } while (d.palette.DoneFlag != 1);
        // Only after a whole pulse: a key pressed any time before is waiting now.
        if (in.keyboard->keyWaiting()) {
            in.keyboard->readKey();
            co_await fadeOutFull(d);
            closeDataFile(in.show.dataFile);
            co_return;
        }
    }
}

} // namespace retrace
