// SPDX-License-Identifier: GPL-2.0-or-later
#include "show/plasma_logo.h"

#include "show/scenes.h"

namespace retrace {

void stepLogoFade(Display& d, LogoFade& fade)
{
    if (fade.rising == 1) {
        runPaletteOp(d, StepAllUpTo, DacSize, d.palette.PaletteBuffer.data());
        if (d.palette.DoneFlag == 1) {
            fade.stage = 1;
            fade.rising = 0;
        }
    }
    if (fade.stage == 1) {
        --fade.holdFrames;
        if (fade.holdFrames == 0)
            fade.stage = 2;
    }
    if (fade.stage == 2) {
        runPaletteOp(d, StepAllToBlack, DacSize, nullptr);
        if (d.palette.DoneFlag == 1)
            fade.stage = LogoFadeDone;
    }
}

Routine plasmaLogo(Intro& in)
{
    Display& d = in.display;
    PlasmaState& plasma = in.show.plasma;
    PlasmaPanel& panel = plasma.panel;
    panel.origin = 66 * ScreenWidth + 30; // one row above the picture, which starts at row 67
    panel.width = 289;
    panel.height = 65;
    panel.stride = ScreenWidth;
    panel.columnStep = 0;
    panel.phases = &plasma.PhaseGroups[0];
    panel.deltas = &plasma.DeltaGroups[0];
    panel.skipColour = 0; // the backdrop: the plasma fills only the logo's shape

    LogoFade fade{};
    do {
        co_await waitFrame(d);
        // The count is the whole palette's in every frame: the flash's last
        // fade-out before the first, the scene's own full-palette steps after.
        drawPlasma(d.state, panel, frameMixFromCount(d.palette.LastPaletteCount), LogoPanelMix);
        stepLogoFade(d, fade);
    } while (fade.stage != LogoFadeDone);
}

} // namespace retrace
