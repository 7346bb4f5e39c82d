// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The look of a 31 kHz VGA monitor, drawn at any picture size: 400 beam
// lines (mode 13h and the block mode drawn twice each, text mode's own 400),
// a dark gap between the lines, an aperture grille of red, green and blue
// stripes, and a beam that widens where it is bright. Every output pixel is
// a pure function of its position, the output size and the source colours,
// computed in linear light; flat areas keep their mean light. docs/vga-look.md
// gives every formula and constant.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "display/presenter.h"

namespace retrace {

// The beam lines a frame is drawn with, whatever the mode.
constexpr int VgaBeamLines = 400;

// The strengths of the look at one output size.
struct VgaLookStrengths {
    double rowsPerLine = 0;   // output rows per beam line
    double scanlineDepth = 0; // D: the line's light runs from 1 + D at its centre to 1 - D at its edges
    double maskStrength = 0;  // M: a stripe passes its own colour at 1 + 2M/3 and the others at 1 - M/3
    double peak = 1;          // (1 + D)(1 + 2M/3): the most light any point gets, as a multiple of its mean
};

VgaLookStrengths vgaLookStrengths(int width, int height);

// 8-bit sRGB to linear light in 0..65535, and back to the nearest 8-bit value.
std::uint16_t srgbToLinear16(std::uint8_t code);
std::uint8_t linear16ToSrgb(std::uint16_t light);

class VgaLook {
public:
    VgaLook(int outputWidth, int outputHeight);

    int width() const { return width_; }
    int height() const { return height_; }
    const VgaLookStrengths& strengths() const { return strengths_; }

    // Draws `in` (320 x 200 or 720 x 400 colour indices) as 0x00RRGGBB
    // words, `stride` bytes from row to row.
    void draw(const IndexedFrame& in, std::uint8_t* out, std::ptrdiff_t stride);

private:
    // One source pixel's share of an output column.
    struct Tap {
        std::uint16_t source;
        std::uint32_t weight; // of 65536
    };
    struct Column {
        std::uint32_t firstTap;
        std::uint32_t taps;
    };
    // One source row's share of an output row: `weight` of its plain light
    // and `lit[phase][channel]` of its shaped light, both of 16384.
    struct RowPart {
        int source;
        std::uint32_t weight;
        std::array<std::array<std::uint32_t, 3>, 3> lit;
    };
    // A source row filtered to the output's width: per pixel and channel the
    // light that stays (A) and the light that the lines and mask shape (B).
    struct FilteredRow {
        int source = -1;
        std::vector<std::uint16_t> plain;
        std::vector<std::uint16_t> shaped;
    };

    void prepare(int sourceWidth, int sourceHeight);
    const FilteredRow& filtered(const IndexedFrame& in, int source);
    void drawRow(const IndexedFrame& in, const RowPart& part, std::uint32_t* line);

    int width_;
    int height_;
    VgaLookStrengths strengths_;
    int sourceWidth_ = 0;
    int sourceHeight_ = 0;
    std::vector<Tap> taps_;
    std::vector<Column> columns_;
    std::vector<std::uint32_t> rowStart_; // index into parts_ of each output row's first part; one more at the end
    std::vector<RowPart> parts_;
    std::vector<std::uint16_t> shapeable_; // of each light, the part the pattern may shape
    std::array<std::array<std::uint16_t, 3>, 256> light_{};
    std::array<std::array<std::uint16_t, 3>, 256> plainOf_{};
    std::array<std::array<std::uint16_t, 3>, 256> shapedOf_{};
    std::array<FilteredRow, 4> cache_;
    // Rows of one source row: each colour's light at each grille phase,
    // worked out the first time the row meets the colour.
    std::vector<std::int32_t> singleSource_; // of each column: its one source dot, or -1 when it mixes two
    bool anyMixedColumn_ = false;
    std::array<std::array<std::uint32_t, 256>, 3> rowColours_{};
    std::array<std::uint32_t, 256> rowColourStamp_{};
    std::uint32_t rowStamp_ = 0;
};

} // namespace retrace
