// SPDX-License-Identifier: GPL-2.0-or-later
#include "show/sequencer.h"

#include <algorithm>

#include "display/primitives.h"
#include "show/scenes.h"

namespace retrace {

void readDataChunk(Intro& in, int number)
{
    const ChunkLayout& c = DataChunks[number - 1];
    std::uint8_t* base = nullptr;
    switch (c.target) {
    case ChunkTarget::PaletteBuffer: base = in.display.palette.PaletteBuffer.data(); break;
    case ChunkTarget::WorkBuffer: base = in.show.WorkBuffer.data(); break;
    case ChunkTarget::VideoMemory: base = in.display.state.VideoMemory.data(); break;
    }
    readChunk(in.show.dataFile, base + c.at, c.size);
}

void Show(Intro& in)
{
    Display& d = in.display;
    DisplayState& s = d.state;
    std::uint8_t* palette = d.palette.PaletteBuffer.data();

    // 1. The text screen dissolves.
    openDataFile(in.show.dataFile, in.show.dataDirectory);
    readDataChunk(in, 1);
    fontDissolve(in);

    // 2. Flash picture.
    waitFrame(d);
    setDisplayMode(s, DisplayMode::Mode13h);
    blankDac(s);
    readDataChunk(in, 2);
    readDataChunk(in, 3);
    flashPicture(in);

    // 3. Plasma logo.
    clearScreen(s);
    readDataChunk(in, 4);
    readDataChunk(in, 5);
    std::copy(std::begin(LogoBackdrop), std::end(LogoBackdrop), palette);
    plasmaLogo(in);

    // 4. Colour-cycling picture.
    clearScreen(s);
    readDataChunk(in, 6);
    readDataChunk(in, 7);
    cyclePicture(in);

    // 5. Starfield and line figures.
    clearScreen(s);
    readDataChunk(in, 8);
    blankDac(s);
    starfieldScene(in);

    // 6. Sweeping bands; from here on the plasma skips colour 1.
    clearScreen(s);
    blankDac(s);
    in.show.plasma.panel.skipColour = 1;
    readDataChunk(in, 9);
    bandsScene(in);

    // 7. Five plasma panels inside the bands.
    clearPanelRect(in);
    for (int k = 1; k <= 5; ++k) {
        readDataChunk(in, 9 + k);
        panelScene(in, k);
    }
    clearPanelRect(in);

    // 8. The screen slides away; the display start stays one row on.
    slidingWipe(in);

    // 9. LED marquee, four pages.
    clearScreen(s);
    blankDac(s);
    readDataChunk(in, 15);
    drawLedGrids(in);
    fadeInFull(d, palette);
    for (int page = 16; page <= 19; ++page) {
        readDataChunk(in, page);
        runMarquee(in);
    }
    writePalette(d, palette);
    fadeOutFull(d);

    // 10. Block picture.
    clearScreen(s);
    blankDac(s);
    readDataChunk(in, 20);
    readDataChunk(in, 21);
    writePalette(d, palette);
    waitFrame(d);
    setBlockMode(s);
    clearBlockMemory(in);
    waitFrame(d);
    blockScroller(in);

    // 11. Closing picture, until a key.
    waitFrame(d);
    setDisplayMode(s, DisplayMode::Mode13h);
    clearScreen(s);
    blankDac(s);
    readDataChunk(in, 22);
    readDataChunk(in, 23);
    closingPulse(in);
}

} // namespace retrace
