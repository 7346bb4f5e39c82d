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

// Runs to boundary `last` and hands the picture of every boundary from
// `first` on to the page (Module.retraceKeep), as colour indices and the
// palette's 256 colours: pictures for steps back, made by a second instance
// of the program beside the live one. The viewer's key arrives after `keyAt`
// (0: waiting), as it did in the live run. Returns the last boundary handed
// over (less than `last` when the run ended before it).
std::uint64_t headlessPictures(const char* dataDirectory, std::uint64_t first, std::uint64_t last, std::uint64_t keyAt);

} // namespace retrace
