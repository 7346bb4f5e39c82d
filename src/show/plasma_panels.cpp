#include "show/scenes.h"

namespace retrace {

void clearPanelRect(Intro&) {}

void panelScene(Intro&, int) {}

} // namespace retrace
