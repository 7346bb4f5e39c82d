#include "show/scenes.h"

namespace retrace {

void starfieldScene(Intro&) {}

} // namespace retrace
