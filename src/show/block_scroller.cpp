#include "show/scenes.h"

namespace retrace {

void clearBlockMemory(Intro&) {}

void blockScroller(Intro&) {}

} // namespace retrace
