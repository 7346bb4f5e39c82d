// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The page's headless modes, on the virtual clock as retrace-capture's runs:
// the whole show's frame trace (?trace) and one boundary's picture (?frame=N).
#include <cstdint>
#include <string>

namespace retrace {

// The whole show as `retrace-capture --trace` writes it: a line per
// boundary, then the state at exit. The key arrives after `keyAt` (0: waiting).
std::string headlessTrace(const char* dataDirectory, std::uint64_t keyAt);

// Runs to boundary `n` (the key waiting from the start) and makes its picture
// the shown one. Returns false when the run ended before it.
bool headlessFrame(const char* dataDirectory, std::uint64_t n);

} // namespace retrace
