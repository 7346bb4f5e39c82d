#include "show/scenes.h"

namespace retrace {

void fontDissolve(Intro&) {}

} // namespace retrace
