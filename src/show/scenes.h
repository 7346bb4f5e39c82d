// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The scene routines, in the order the show runs them. Each finds its inputs
// where the sequencer left them and paces itself with `co_await waitFrame`;
// the ones that draw at once and take no frame are plain functions.
#include "show/intro.h"

namespace retrace {

Routine fontDissolve(Intro& in);
Routine flashPicture(Intro& in);
Routine plasmaLogo(Intro& in);
Routine cyclePicture(Intro& in);
Routine starfieldScene(Intro& in);
Routine bandsScene(Intro& in);
void clearPanelRect(Intro& in);
Routine panelScene(Intro& in, int k);
Routine slidingWipe(Intro& in);
void drawLedGrids(Intro& in);
Routine runMarquee(Intro& in);
void clearBlockMemory(Intro& in);
Routine blockScroller(Intro& in);
Routine closingPulse(Intro& in);

} // namespace retrace
