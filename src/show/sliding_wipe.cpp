#include "show/scenes.h"

namespace retrace {

void slidingWipe(Intro&) {}

} // namespace retrace
