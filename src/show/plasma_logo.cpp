#include "show/scenes.h"

namespace retrace {

void plasmaLogo(Intro&) {}

} // namespace retrace
