// SPDX-License-Identifier: GPL-2.0-or-later
#include "show/plasma_panels.h"

#include "display/primitives.h"
#include "show/scenes.h"

namespace retrace {

namespace {

// Byte offset in video memory of a row and column, row * ScreenWidth + column, kept in 16 bits;
// the layouts and the panel rectangle are all placed with it.
constexpr std::uint16_t at(int row, int column)
{
    return std::uint16_t(row * ScreenWidth + column);
}

constexpr std::uint16_t EveryRow = ScreenWidth;
constexpr std::uint16_t EverySecondRow = 2 * ScreenWidth;

// The panels change only the upper half of the palette; the bands keep 0..127.
constexpr std::uint8_t PanelDacStart = 128;
// The panel scene's share of the palette: 128 entries of three bytes, 128..255, which sit 384
// bytes into PaletteBuffer, where the sequencer reads each panel's colours.
constexpr int PanelPaletteBytes = 384;
constexpr int PanelPaletteOffset = 3 * PanelDacStart;

// The first frame draws before the scene's first palette step and still sees
// the whole-palette count; every later frame sees the scene's own 384.
constexpr std::uint8_t FirstFrameMix = frameMixFromCount(DacSize);
constexpr std::uint8_t LaterFrameMix = frameMixFromCount(PanelPaletteBytes);

} // namespace

// One layout per scene. Each gives the hold, then how many sub-panels are in use and their origin,
// width, height, stride, column step, wave group and mix. Within a layout the sub-panels start on
// neighbouring columns, and in the last one on neighbouring rows too. Scene 2, for example, splits
// the 160 columns of scene 1 into two 80-wide sub-panels that start at columns 80 and 81, each
// with its own group.
const std::array<PanelLayout, PanelSceneCount> PanelLayouts = {{
    {110, 1, {{{at(52, 80), 160, 96, EveryRow, 0, 0, 0x2E}}}},
    {110, 2, {{{at(52, 80), 80, 96, EveryRow, 1, 1, 0x2E},
               {at(52, 81), 80, 96, EveryRow, 1, 2, 0x80}}}},
    {180, 3, {{{at(52, 80), 53, 96, EveryRow, 2, 0, 0x2E},
               {at(52, 81), 53, 96, EveryRow, 2, 2, 0x80},
               {at(52, 82), 53, 96, EveryRow, 2, 3, 0x7C}}}},
    {220, 2, {{{at(52, 60), 100, 48, EverySecondRow, 1, 0, 0x44},
               {at(52, 61), 100, 48, EverySecondRow, 1, 2, 0x24}}}},
    {300, 4, {{{at(52, 85), 75, 48, EverySecondRow, 1, 4, 0x72},
               {at(52, 86), 75, 48, EverySecondRow, 1, 5, 0x05},
               {at(53, 85), 75, 48, EverySecondRow, 1, 6, 0x2E},
               {at(53, 86), 75, 48, EverySecondRow, 1, 7, 0x80}}}},
}};

void clearPanelRect(Intro& in)
{
    // Fills the whole panel rectangle with colour 0.
    fillRect(in.display.state, 0, PanelRectRows, PanelRectWidth, at(PanelRectTop, PanelRectLeft));
}

Routine panelScene(Intro& in, int k)
{
    Display& d = in.display;
    PlasmaState& plasma = in.show.plasma;
    // Scenes are numbered from 1, so k must be 1..5; k is not checked.
    const PanelLayout& layout = PanelLayouts[std::size_t(k - 1)];
    const std::uint8_t* target = d.palette.PaletteBuffer.data() + PanelPaletteOffset;

    // The rectangle, the shadow palette and the upper DAC start blank, so each panel shows up from
    // black.
    clearPanelRect(in);
    clearShadowPalette(d);
    blankUpperDac(d.state);
    std::uint8_t fadedIn = 0;
    std::uint16_t holdCount = 0;

    std::uint8_t frameMix = FirstFrameMix;
    for (;;) {
        co_await waitFrame(d);
        for (int i = 0; i < layout.subPanelCount; ++i) {
            const SubPanel& sub = layout.subPanels[std::size_t(i)];
            // One panel record is shared by every sub-panel. Each field but skipColour is
            // overwritten before each draw.
            PlasmaPanel& panel = plasma.panel; // skipColour stays as the sequencer set it
            panel.origin = sub.origin;
            panel.width = sub.width;
            panel.height = sub.height;
            panel.stride = sub.stride;
            panel.columnStep = sub.columnStep;
            panel.phases = &plasma.PhaseGroups[sub.group];
            panel.deltas = &plasma.DeltaGroups[sub.group];
            drawPlasma(d.state, panel, frameMix, sub.panelMix);
        }
        // The first frame has been drawn, so every later frame uses the scene's own mix.
        frameMix = LaterFrameMix;

        // First fade in until DoneFlag is 1, then hold, then fade to black and end. With a hold of
        // 110, holdCount counts 0 up to 110 over 110 frames after the fade-in, and the fade-out
        // starts on the next frame.
        if (fadedIn == 0) {
            // Set before every step so the step covers only entries 128..255.
            d.palette.DacStartIndex = PanelDacStart;
            runPaletteOp(d, StepUpTo, PanelPaletteBytes, target);
            if (d.palette.DoneFlag == 1)
                fadedIn = 1;
        } else if (holdCount != layout.hold) {
            ++holdCount;
        } else {
            d.palette.DacStartIndex = PanelDacStart;
            // A null target steps toward black.
            runPaletteOp(d, StepToBlack, PanelPaletteBytes, nullptr);
            if (d.palette.DoneFlag == 1)
                co_return;
        }
    }
}

} // namespace retrace
