#include "show/scenes.h"

namespace retrace {

void bandsScene(Intro&) {}

} // namespace retrace
