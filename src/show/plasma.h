// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The masked plasma: four cosine waves summed into colours 128..255, skipping
// every pixel that holds the panel's skip colour, with wave speeds that drift.
#include <array>
#include <cstdint>

#include "display/display_state.h"

namespace retrace {

struct PhaseSet {
    std::uint8_t p[4] = {0, 0, 0, 0};
};

struct DeltaSet {
    std::int8_t d[4] = {0, 0, 0, 0};
};

struct PlasmaPanel {
    std::uint16_t origin = 0;     // VideoMemory offset of the first pixel of the first row
    std::uint16_t width = 1;      // pixels drawn per row
    std::uint8_t height = 1;      // rows drawn
    std::uint16_t stride = 320;   // bytes from one row's first pixel to the next row's
    std::uint16_t columnStep = 0; // bytes skipped after each pixel
    DeltaSet* deltas = nullptr;
    PhaseSet* phases = nullptr;
    std::uint8_t skipColour = 0;
};

constexpr int WaveGroupCount = 8;

// The plasma's state for the whole run: the wave groups are never reset.
struct PlasmaState {
    PlasmaPanel panel{};
    std::array<PhaseSet, WaveGroupCount> PhaseGroups{};
    std::array<DeltaSet, WaveGroupCount> DeltaGroups = {{
        {{9, 8, 6, 7}}, {{8, 9, 7, 6}}, {{7, 6, 8, 9}}, {{6, 7, 9, 8}},
        {{5, 6, 7, 8}}, {{6, 7, 8, 9}}, {{7, 8, 6, 5}}, {{9, 8, 6, 5}},
    }};
};

// 32 + 32 cos(2 pi i / 256), rounded.
extern const std::array<std::uint8_t, 256> PlasmaCosine;

// frameMix from the byte count of the caller's last counted palette operation.
constexpr std::uint8_t frameMixFromCount(std::uint16_t count)
{
    const std::uint16_t n = std::uint16_t(count - 1);
    return std::uint8_t((n & 0xFF) ^ (n >> 8));
}

void drawPlasma(DisplayState& d, PlasmaPanel& panel, std::uint8_t frameMix, std::uint8_t panelMix);

} // namespace retrace
