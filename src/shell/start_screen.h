// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The text screen the intro starts on: the prompt it was started from.
#include <string>

#include "display/display_state.h"

namespace retrace {

// Text mode with one prompt line, "<workingDirectory>$ <command>", light grey
// on black, wrapped at 80 columns, and the cursor at the start of the line
// below. Characters the standard font lacks show as "?".
DisplayState makeStartScreen(const std::string& workingDirectory, const std::string& command);

} // namespace retrace
