// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The scene routines, in the order the show runs them. Each finds its inputs
// where the sequencer left them and paces itself with waitFrame.
#include "show/intro.h"

namespace retrace {

void fontDissolve(Intro& in);
void flashPicture(Intro& in);
void plasmaLogo(Intro& in);
void cyclePicture(Intro& in);
void starfieldScene(Intro& in);
void bandsScene(Intro& in);
void clearPanelRect(Intro& in);
void panelScene(Intro& in, int k);
void slidingWipe(Intro& in);
void drawLedGrids(Intro& in);
void runMarquee(Intro& in);
void clearBlockMemory(Intro& in);
void blockScroller(Intro& in);
void closingPulse(Intro& in);

} // namespace retrace
