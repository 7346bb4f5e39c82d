#include "shell/end_screen.h"

namespace retrace {

void showEndScreen(DisplayState&) {}

} // namespace retrace
