// SPDX-License-Identifier: GPL-2.0-or-later
#include "show/sequencer.h"

#include <algorithm>
#include <string>

#include "display/primitives.h"
#include "show/scenes.h"

namespace retrace {

// Finds the chunk's entry, takes its target buffer, and reads c.size bytes into it starting at
// byte c.at.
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

// Accepts either the scene's name or its number written in decimal; "logo" and "3" both give 3,
// while "03" gives 0.
int sceneNumber(std::string_view name)
{
    for (int k = 1; k <= SceneCount; ++k)
        if (name == SceneNames[k - 1] || name == std::to_string(k))
            return k;
    return 0;
}

Routine Show(Intro& in)
{
    Display& d = in.display;
    DisplayState& s = d.state;
    std::uint8_t* palette = d.palette.PaletteBuffer.data();

    // 1. The text screen dissolves.
    in.show.scene = 1;
    // The data file must be open before the first chunk is read.
    openDataFile(in.show.dataFile, in.show.dataDirectory);
    readDataChunk(in, 1);
    co_await fontDissolve(in);

    // 2. Flash picture.
    in.show.scene = 2;
    co_await waitFrame(d);
    setDisplayMode(s, DisplayMode::Mode13h);
    blankDac(s);
    readDataChunk(in, 2);
    readDataChunk(in, 3);
    co_await flashPicture(in);

    // 3. Plasma logo.
    in.show.scene = 3;
    clearScreen(s);
    readDataChunk(in, 4);
    readDataChunk(in, 5);
    // Chunk 4 fills entries 128..255; entry 0 is then set to the logo's backdrop colour.
    std::copy(std::begin(LogoBackdrop), std::end(LogoBackdrop), palette);
    co_await plasmaLogo(in);

    // 4. Colour-cycling picture.
    in.show.scene = 4;
    clearScreen(s);
    readDataChunk(in, 6);
    readDataChunk(in, 7);
    co_await cyclePicture(in);

    // 5. Starfield and line figures.
    in.show.scene = 5;
    clearScreen(s);
    readDataChunk(in, 8);
    blankDac(s);
    co_await starfieldScene(in);

    // 6. Sweeping bands; from here on the plasma skips colour 1.
    in.show.scene = 6;
    clearScreen(s);
    blankDac(s);
    // The panel scenes that follow keep this setting, since panelScene never resets skipColour.
    in.show.plasma.panel.skipColour = 1;
    readDataChunk(in, 9);
    co_await bandsScene(in);

    // 7. Five plasma panels inside the bands.
    in.show.scene = 7;
    clearPanelRect(in);
    for (int k = 1; k <= 5; ++k) {
        // Chunks 10..14 each overwrite the upper half of the palette with the colours of panel k.
        readDataChunk(in, 9 + k);
        co_await panelScene(in, k);
    }
    clearPanelRect(in);

    // 8. The screen slides away; the display start stays one row on.
    in.show.scene = 8;
    co_await slidingWipe(in);

    // 9. LED marquee, four pages.
    in.show.scene = 9;
    clearScreen(s);
    blankDac(s);
    readDataChunk(in, 15);
    drawLedGrids(in);
    co_await fadeInFull(d, palette);
    for (int page = 16; page <= 19; ++page) {
        // Each page is read to the start of WorkBuffer, replacing the page before it.
        readDataChunk(in, page);
        co_await runMarquee(in);
    }
    writePalette(d, palette);
    co_await fadeOutFull(d);

    // 10. Block picture.
    in.show.scene = 10;
    clearScreen(s);
    blankDac(s);
    readDataChunk(in, 20);
    readDataChunk(in, 21);
    writePalette(d, palette);
    co_await waitFrame(d);
    // Frame waits come before and after the switch to block mode, with block memory cleared
    // between them.
    setBlockMode(s);
    clearBlockMemory(in);
    co_await waitFrame(d);
    co_await blockScroller(in);

    // 11. Closing picture, until a key.
    in.show.scene = 11;
    co_await waitFrame(d);
    // Leaves block mode for mode 13h again before the closing picture is loaded.
    setDisplayMode(s, DisplayMode::Mode13h);
    clearScreen(s);
    blankDac(s);
    readDataChunk(in, 22);
    readDataChunk(in, 23);
    co_await closingPulse(in);
}

} // namespace retrace
