// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The page's timeline: where each of the show's scenes begins, recorded from
// a silent headless run of the show, as retrace-capture --scene finds them.
#include <array>
#include <cstdint>

#include "show/sequencer.h"

namespace retrace {

struct SceneMarks {
    // The first boundary that shows each scene; 0 for one the run did not reach.
    std::array<std::uint64_t, SceneCount> starts{};
};

SceneMarks measureScenes(const char* dataDirectory);

} // namespace retrace
