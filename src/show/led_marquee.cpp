#include "show/scenes.h"

namespace retrace {

void drawLedGrids(Intro&) {}

void runMarquee(Intro&) {}

} // namespace retrace
