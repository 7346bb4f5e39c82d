// SPDX-License-Identifier: GPL-2.0-or-later
#include "show/plasma.h"

#include <algorithm>
#include <cmath>

namespace retrace {

namespace {

std::array<std::uint8_t, 256> makePlasmaCosine()
{
    std::array<std::uint8_t, 256> t{};
    const double step = 2.0 * 3.14159265358979323846 / 256.0;
    for (int i = 0; i < 256; ++i)
        t[std::size_t(i)] = std::uint8_t(std::lround(32.0 + 32.0 * std::cos(step * i)));
    return t;
}

} // namespace

const std::array<std::uint8_t, 256> PlasmaCosine = makePlasmaCosine();

void drawPlasma(DisplayState& d, PlasmaPanel& panel, std::uint8_t frameMix, std::uint8_t panelMix)
{
    const std::uint8_t* t = PlasmaCosine.data();
    std::uint8_t* vram = d.VideoMemory.data();
    PhaseSet& ph = *panel.phases;
    DeltaSet& dl = *panel.deltas;
    const std::uint8_t skip = panel.skipColour;
    const std::uint16_t pixelStep = std::uint16_t(1 + panel.columnStep);

    // Every index is a byte, so it wraps at the table's 256 entries by itself;
    // every address is 16-bit, so it wraps at the end of video memory. The
    // row-direction waves start afresh on every row and repeat every 256
    // columns, so their sums are made once; only the low byte of a sum shows.
    std::array<std::uint8_t, 256> columnWaves;
    for (int j = 0; j < 256; ++j)
        columnWaves[std::size_t(j)] = std::uint8_t(t[std::uint8_t(ph.p[0] + j)] + t[std::uint8_t(ph.p[1] + 3 * j)]);
    std::uint16_t rowAddress = panel.origin;
    std::uint8_t c = ph.p[2];
    std::uint8_t e = ph.p[3];
    for (int r = 0; r < panel.height; ++r) {
        const std::uint8_t rowWaves = std::uint8_t(t[c] + t[e]); // the column-direction waves are constant along a row
        if (pixelStep == 1 && rowAddress + panel.width <= VideoMemorySize) {
            // A row of adjacent pixels that does not wrap: whole runs of 256 at a time.
            std::uint8_t* row = vram + rowAddress;
            for (int first = 0; first < panel.width; first += 256) {
                const int count = std::min(256, panel.width - first);
                std::uint8_t* out = row + first;
                for (int j = 0; j < count; ++j) {
                    const std::uint8_t colour = std::uint8_t(columnWaves[std::size_t(j)] + rowWaves) | 0x80;
                    out[j] = out[j] != skip ? colour : out[j];
                }
            }
        } else {
            std::uint16_t address = rowAddress;
            for (int j = 0; j < panel.width; ++j) {
                std::uint8_t& pixel = vram[address];
                if (pixel != skip)
                    pixel = std::uint8_t(columnWaves[std::size_t(j & 255)] + rowWaves) | 0x80;
                address = std::uint16_t(address + pixelStep);
            }
        }
        c = std::uint8_t(c + 2);
        e = std::uint8_t(e + 1);
        rowAddress = std::uint16_t(rowAddress + panel.stride);
    }

    // The drift: the selector mixes the final wave positions with the caller's bytes.
    const std::uint8_t A = std::uint8_t(ph.p[0] + panel.width);
    const std::uint8_t B = std::uint8_t(ph.p[1] + 3 * panel.width);
    const std::uint8_t C = std::uint8_t(ph.p[2] + 2 * panel.height);
    const std::uint8_t E = std::uint8_t(ph.p[3] + panel.height);
    const std::uint8_t selector = std::uint8_t((frameMix ^ panelMix ^ C ^ A) + E + B);
    std::int8_t& dk = dl.d[selector & 3];
    if (selector & 0x08) {
        if (dk >= -3)
            --dk;
    } else if (dk <= 3) {
        ++dk;
    }
    ph.p[0] = std::uint8_t(ph.p[0] + dl.d[0]);
    ph.p[1] = std::uint8_t(ph.p[1] - dl.d[1]);
    ph.p[2] = std::uint8_t(ph.p[2] + dl.d[2]);
    ph.p[3] = std::uint8_t(ph.p[3] - dl.d[3]);
}

} // namespace retrace
