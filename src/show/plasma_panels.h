// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The five plasma panel scenes: layouts of interleaved sub-panels inside the
// panel rectangle, each sub-panel with a wave group of its own.
#include <array>
#include <cstdint>

#include "display/display_state.h"

namespace retrace {

// 102 rows of 220 pixels from row 52, column 50: inside the bands.
constexpr int PanelRectTop = 52;
constexpr int PanelRectLeft = 50;
constexpr int PanelRectRows = 102;
constexpr int PanelRectWidth = 220;

struct SubPanel {
    std::uint16_t origin = 0;
    std::uint16_t width = 0;
    std::uint8_t height = 0;
    std::uint16_t stride = 0;
    std::uint16_t columnStep = 0;
    std::uint8_t group = 0;    // phase and delta group
    std::uint8_t panelMix = 0;
};

struct PanelLayout {
    std::uint16_t hold = 0; // frames between fade-in and fade-out
    int subPanelCount = 0;
    std::array<SubPanel, 4> subPanels{};
};

constexpr int PanelSceneCount = 5;
extern const std::array<PanelLayout, PanelSceneCount> PanelLayouts; // scene k at k - 1

} // namespace retrace
