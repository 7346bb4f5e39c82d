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

// A 4:2:0 picture's planes (Y, Cb, Cr; even width and height) and the map
// of 8-bit red, green and blue into each, in fixed point of 2^16: a pixel's
// Y is (weights . rgb + offset * 2^16 + 2^15) >> 16, a 2 x 2 block's Cb and
// Cr (the sums of weights . rgb over its four pixels + offset * 2^18 +
// 2^17) >> 18.
struct VgaLookPlanes {
    std::uint8_t* data[3] = {};
    std::ptrdiff_t stride[3] = {};
    std::array<std::array<int, 3>, 3> weights{}; // [plane][red, green, blue]
    std::array<int, 3> offsets{};
};

class VgaLook {
public:
    VgaLook(int outputWidth, int outputHeight);

    int width() const { return width_; }
    int height() const { return height_; }
    const VgaLookStrengths& strengths() const { return strengths_; }

    // Draws `in` (320 x 200 or 720 x 400 colour indices) as 0x00RRGGBB
    // words, `stride` bytes from row to row.
    void draw(const IndexedFrame& in, std::uint8_t* out, std::ptrdiff_t stride);
    // The same picture into a video's planes: the same as drawing it in RGB
    // and mapping every pixel, two rows at a time without the RGB frame.
    void draw(const IndexedFrame& in, const VgaLookPlanes& out);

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
    // Of a group of output rows, the nearest earlier group drawn with the
    // same parts from source rows `shift` higher (group -1: none). When those
    // source rows hold the same pixels, the group is a copy of it.
    struct Repeat {
        int group = -1;
        int shift = 0;
    };

    void prepare(int sourceWidth, int sourceHeight);
    std::vector<Repeat> findRepeats(int rows) const;
    bool repeats(const IndexedFrame& in, int y, int rows, const Repeat& repeat) const;
    void beginFrame(const IndexedFrame& in);
    const FilteredRow& filtered(const IndexedFrame& in, int source);
    std::uint32_t mixedPixel(const FilteredRow& row, const RowPart& part, int x) const;
    void colourRow(const IndexedFrame& in, const RowPart& part);
    void drawRow(const IndexedFrame& in, int y, std::uint32_t* line);

    int width_;
    int height_;
    VgaLookStrengths strengths_;
    int sourceWidth_ = 0;
    int sourceHeight_ = 0;
    std::vector<Tap> taps_;
    std::vector<Column> columns_;
    std::vector<std::uint32_t> rowStart_; // index into parts_ of each output row's first part; one more at the end
    std::vector<RowPart> parts_;
    std::vector<Repeat> rowRepeats_;  // of single rows (RGB)
    std::vector<Repeat> pairRepeats_; // of row pairs (planes)
    std::vector<std::uint16_t> shapeable_; // of each light, the part the pattern may shape
    std::array<std::array<std::uint16_t, 3>, 256> light_{};
    std::array<std::array<std::uint16_t, 3>, 256> plainOf_{};
    std::array<std::array<std::uint16_t, 3>, 256> shapedOf_{};
    std::array<FilteredRow, 4> cache_;
    // Each column's source dot (a column that mixes two: its first) and its
    // grille phase times 256; the columns that mix two dots; the dots that
    // some column shows alone.
    std::vector<std::uint16_t> columnDot_;
    std::vector<std::uint16_t> columnPhase_;
    std::vector<std::uint32_t> mixedColumns_;
    std::vector<std::uint16_t> singleDots_;
    std::array<std::uint32_t, 768> rowColours_{}; // [phase * 256 + index] of a row from one source row
    std::array<std::uint32_t, 256> rowColourStamp_{};
    std::uint32_t rowStamp_ = 0;
    std::vector<std::uint32_t> line_; // two rows in RGB, on the way into planes
};

} // namespace retrace
