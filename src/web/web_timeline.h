// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The page's timeline: where each of the show's scenes begins, recorded from
// a silent run of the show as fast as it goes.
#include <array>
#include <cstdint>

namespace retrace {

constexpr int SceneCount = 11;

struct SceneMarks {
    // The first boundary that shows each scene; 0 for one the run did not reach.
    std::array<std::uint64_t, SceneCount> starts{};
};

// Runs the show silent, without a key, until its last scene begins (the
// closing picture stays until a key) or it ends, and records the scenes'
// first boundaries.
SceneMarks measureScenes(const char* dataDirectory, const char* promptDirectory, const char* promptCommand);

} // namespace retrace
