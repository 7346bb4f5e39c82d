// SPDX-License-Identifier: GPL-2.0-or-later
#include "display/vga_look.h"

#include <algorithm>
#include <cmath>

namespace retrace {

namespace {

constexpr double Pi = 3.14159265358979323846;

// The deepest scan lines, reached at 5 output rows a beam line and more, and
// the strongest grille, reached at 2880 columns and more.
constexpr double MaxScanlineDepth = 0.6;
constexpr double FlatBelowRows = 1.5;
constexpr double FullDepthRows = 5.0;
constexpr double MaxMaskStrength = 0.5;
constexpr double NoMaskBelowColumns = 960;
constexpr double FullMaskColumns = 2880;

constexpr int RowScale = 1 << 14;    // row weights
constexpr int ColumnScale = 1 << 16; // column taps

double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

double srgbDecode(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

struct Tables {
    std::array<std::uint16_t, 256> decode{};
    std::vector<std::uint8_t> encode = std::vector<std::uint8_t>(65536);
    Tables()
    {
        for (int c = 0; c < 256; ++c)
            decode[std::size_t(c)] = std::uint16_t(std::lround(srgbDecode(c / 255.0) * 65535));
        // The nearest code: the boundary between c and c + 1 lies halfway
        // between their lights, so every code's own light comes back as it.
        int code = 0;
        for (int l = 0; l < 65536; ++l) {
            while (code < 255 && 2 * l >= decode[std::size_t(code)] + decode[std::size_t(code + 1)])
                ++code;
            encode[std::size_t(l)] = std::uint8_t(code);
        }
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

} // namespace

std::uint16_t srgbToLinear16(std::uint8_t code) { return tables().decode[code]; }
std::uint8_t linear16ToSrgb(std::uint16_t light) { return tables().encode[light]; }

VgaLookStrengths vgaLookStrengths(int width, int height)
{
    VgaLookStrengths s;
    s.rowsPerLine = double(height) / VgaBeamLines;
    s.scanlineDepth = MaxScanlineDepth * clamp01((s.rowsPerLine - FlatBelowRows) / (FullDepthRows - FlatBelowRows));
    s.maskStrength = MaxMaskStrength * clamp01((width - NoMaskBelowColumns) / (FullMaskColumns - NoMaskBelowColumns));
    s.peak = (1 + s.scanlineDepth) * (1 + 2 * s.maskStrength / 3);
    return s;
}

VgaLook::VgaLook(int outputWidth, int outputHeight)
    : width_(outputWidth), height_(outputHeight), strengths_(vgaLookStrengths(outputWidth, outputHeight)),
      shapeable_(65536)
{
    // Of a light v, the part u that the pattern shapes: all of it while the
    // brightest point, v + (peak - 1) u, stays within full light; beyond, as
    // much as fits, so the beam fills its gap as it brightens.
    const double room = strengths_.peak - 1;
    for (int v = 0; v < 65536; ++v) {
        const double fits = room > 1e-9 ? std::floor((65535 - v) / room) : 65535.0;
        shapeable_[std::size_t(v)] = std::uint16_t(std::min<double>(v, fits));
    }
}

void VgaLook::prepare(int sourceWidth, int sourceHeight)
{
    if (sourceWidth == sourceWidth_ && sourceHeight == sourceHeight_)
        return;
    sourceWidth_ = sourceWidth;
    sourceHeight_ = sourceHeight;

    // Columns: each output column takes the source dots under it, each by
    // the share of the column it covers. In units of 1 / (width * sourceWidth)
    // the column spans [x sourceWidth, (x + 1) sourceWidth), dot i [i width, (i + 1) width).
    taps_.clear();
    columns_.assign(std::size_t(width_), {});
    for (int x = 0; x < width_; ++x) {
        const std::int64_t a = std::int64_t(x) * sourceWidth, b = a + sourceWidth;
        Column& column = columns_[std::size_t(x)];
        column.firstTap = std::uint32_t(taps_.size());
        std::uint32_t given = 0;
        for (std::int64_t i = a / width_; i * width_ < b; ++i) {
            const std::int64_t covered = std::min(b, (i + 1) * width_) - std::max(a, i * width_);
            if (covered <= 0)
                continue;
            const bool last = (i + 1) * width_ >= b;
            const std::uint32_t weight =
                last ? ColumnScale - given : std::uint32_t(covered * ColumnScale / sourceWidth);
            taps_.push_back({std::uint16_t(i), weight});
            given += weight;
        }
        column.taps = std::uint32_t(taps_.size()) - column.firstTap;
    }
    singleSource_.assign(std::size_t(width_), -1);
    anyMixedColumn_ = false;
    for (int x = 0; x < width_; ++x) {
        const Column& column = columns_[std::size_t(x)];
        if (column.taps == 1)
            singleSource_[std::size_t(x)] = taps_[column.firstTap].source;
        else
            anyMixedColumn_ = true;
    }

    // Rows: output row y spans beam lines [a, b); line n shows source row
    // n * sourceHeight / 400 with its light 1 + D cos(2 pi (t - n - 1/2)) at t.
    const double depth = strengths_.scanlineDepth, mask = strengths_.maskStrength;
    double stripe[3][3]; // [phase][channel]: the grille's pass of each colour
    for (int phase = 0; phase < 3; ++phase)
        for (int c = 0; c < 3; ++c)
            stripe[phase][c] = phase == c ? 1 + 2 * mask / 3 : 1 - mask / 3;
    parts_.clear();
    rowStart_.assign(std::size_t(height_) + 1, 0);
    const double span = double(VgaBeamLines) / height_;
    for (int y = 0; y < height_; ++y) {
        rowStart_[std::size_t(y)] = std::uint32_t(parts_.size());
        const double a = y * span, b = (y + 1) * span;
        const int first = int(std::floor(a)), end = std::min(VgaBeamLines, int(std::ceil(b)));
        struct Share {
            int source;
            double weight;
            double lit;
        };
        std::vector<Share> shares;
        for (int n = first; n < end; ++n) {
            const double s = std::max(a, double(n)), e = std::min(b, double(n + 1));
            if (e <= s)
                continue;
            const double weight = (e - s) / span;
            // The mean of cos(2 pi (t - n - 1/2)) = -cos(2 pi t) over [s, e), times its share.
            const double wave = -(std::sin(2 * Pi * e) - std::sin(2 * Pi * s)) / (2 * Pi * span);
            const int source = n * sourceHeight / VgaBeamLines;
            if (!shares.empty() && shares.back().source == source) {
                shares.back().weight += weight;
                shares.back().lit += weight + depth * wave;
            } else {
                shares.push_back({source, weight, weight + depth * wave});
            }
        }
        // Whole weights that add up to exactly one row.
        std::uint32_t given = 0;
        for (std::size_t k = 0; k < shares.size(); ++k) {
            RowPart part{};
            part.source = shares[k].source;
            part.weight = k + 1 == shares.size() ? RowScale - given
                                                 : std::uint32_t(std::lround(shares[k].weight * RowScale));
            given += part.weight;
            for (int phase = 0; phase < 3; ++phase)
                for (int c = 0; c < 3; ++c)
                    part.lit[std::size_t(phase)][std::size_t(c)] =
                        std::uint32_t(std::lround(std::max(0.0, shares[k].lit) * stripe[phase][c] * RowScale));
            parts_.push_back(part);
        }
    }
    rowStart_[std::size_t(height_)] = std::uint32_t(parts_.size());
    for (FilteredRow& row : cache_) {
        row.source = -1;
        row.plain.resize(std::size_t(width_) * 3);
        row.shaped.resize(std::size_t(width_) * 3);
    }
}

const VgaLook::FilteredRow& VgaLook::filtered(const IndexedFrame& in, int source)
{
    for (const FilteredRow& row : cache_)
        if (row.source == source)
            return row;
    // The output runs down the source rows: the lowest row cached is the one
    // no later output row needs, never one of the row being drawn.
    FilteredRow* victim = &cache_[0];
    for (FilteredRow& row : cache_)
        if (row.source < victim->source)
            victim = &row;
    FilteredRow& row = *victim;
    row.source = source;
    const std::uint8_t* pixels = &in.pixels[std::size_t(source) * std::size_t(in.width)];
    std::uint16_t* plain = row.plain.data();
    std::uint16_t* shaped = row.shaped.data();
    for (int x = 0; x < width_; ++x) {
        const Column& column = columns_[std::size_t(x)];
        const Tap* tap = &taps_[column.firstTap];
        if (column.taps == 1) {
            const std::uint8_t index = pixels[tap->source];
            for (int c = 0; c < 3; ++c) {
                plain[3 * x + c] = plainOf_[index][std::size_t(c)];
                shaped[3 * x + c] = shapedOf_[index][std::size_t(c)];
            }
            continue;
        }
        std::uint32_t sum[3] = {ColumnScale / 2, ColumnScale / 2, ColumnScale / 2};
        for (std::uint32_t k = 0; k < column.taps; ++k) {
            const auto& light = light_[pixels[tap[k].source]];
            for (int c = 0; c < 3; ++c)
                sum[c] += tap[k].weight * light[std::size_t(c)];
        }
        for (int c = 0; c < 3; ++c) {
            const std::uint16_t v = std::uint16_t(std::min<std::uint32_t>(sum[c] >> 16, 65535));
            const std::uint16_t u = shapeable_[v];
            plain[3 * x + c] = std::uint16_t(v - u);
            shaped[3 * x + c] = u;
        }
    }
    return row;
}

// A row from one source row: a column on one source dot takes its colour's
// light at its phase, worked out once for the row; a column that mixes two
// dots is worked out on its own.
void VgaLook::drawRow(const IndexedFrame& in, const RowPart& part, std::uint32_t* line)
{
    const std::uint8_t* encode = tables().encode.data();
    const std::uint8_t* pixels = &in.pixels[std::size_t(part.source) * std::size_t(in.width)];
    const std::uint32_t w = part.weight;
    auto shade = [&](std::uint32_t plain, std::uint32_t shaped, std::uint32_t lit) {
        return encode[std::min<std::uint32_t>((w * plain + lit * shaped + RowScale / 2) >> 14, 65535)];
    };
    if (++rowStamp_ == 0) {
        rowColourStamp_.fill(0);
        rowStamp_ = 1;
    }
    const FilteredRow* mixed = anyMixedColumn_ ? &filtered(in, part.source) : nullptr;
    int phase = 0;
    for (int x = 0; x < width_; ++x) {
        const std::int32_t single = singleSource_[std::size_t(x)];
        if (single >= 0) {
            const std::uint8_t index = pixels[single];
            if (rowColourStamp_[index] != rowStamp_) {
                rowColourStamp_[index] = rowStamp_;
                for (std::size_t p = 0; p < 3; ++p) {
                    std::uint32_t rgb = 0;
                    for (std::size_t c = 0; c < 3; ++c)
                        rgb = rgb << 8 | shade(plainOf_[index][c], shapedOf_[index][c], part.lit[p][c]);
                    rowColours_[p][index] = rgb;
                }
            }
            line[x] = rowColours_[std::size_t(phase)][index];
        } else {
            std::uint32_t rgb = 0;
            for (std::size_t c = 0; c < 3; ++c)
                rgb = rgb << 8 | shade(mixed->plain[3 * std::size_t(x) + c], mixed->shaped[3 * std::size_t(x) + c],
                                       part.lit[std::size_t(phase)][c]);
            line[x] = rgb;
        }
        phase = phase == 2 ? 0 : phase + 1;
    }
}

void VgaLook::draw(const IndexedFrame& in, std::uint8_t* out, std::ptrdiff_t stride)
{
    prepare(in.width, in.height);
    const Tables& t = tables();
    for (std::size_t i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) {
            const std::uint16_t v = t.decode[(in.palette[i] >> (16 - 8 * c)) & 0xFF];
            const std::uint16_t u = shapeable_[v];
            light_[i][std::size_t(c)] = v;
            plainOf_[i][std::size_t(c)] = std::uint16_t(v - u);
            shapedOf_[i][std::size_t(c)] = u;
        }
    for (FilteredRow& row : cache_)
        row.source = -1;
    const std::uint8_t* encode = t.encode.data();
    for (int y = 0; y < height_; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(out + y * stride);
        const RowPart* part = &parts_[rowStart_[std::size_t(y)]];
        const std::uint32_t count = rowStart_[std::size_t(y) + 1] - rowStart_[std::size_t(y)];
        if (count == 1) {
            drawRow(in, *part, line);
            continue;
        }
        const FilteredRow* rows[4];
        for (std::uint32_t k = 0; k < count; ++k)
            rows[k] = &filtered(in, part[k].source);
        int phase = 0;
        for (int x = 0; x < width_; ++x) {
            std::uint32_t rgb = 0;
            for (int c = 0; c < 3; ++c) {
                std::uint32_t l = RowScale / 2;
                for (std::uint32_t k = 0; k < count; ++k)
                    l += part[k].weight * rows[k]->plain[std::size_t(3 * x + c)] +
                         part[k].lit[std::size_t(phase)][std::size_t(c)] * rows[k]->shaped[std::size_t(3 * x + c)];
                rgb = rgb << 8 | encode[std::min<std::uint32_t>(l >> 14, 65535)];
            }
            line[x] = rgb;
            phase = phase == 2 ? 0 : phase + 1;
        }
    }
}

} // namespace retrace
