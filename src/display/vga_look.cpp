// SPDX-License-Identifier: GPL-2.0-or-later
#include "display/vga_look.h"

#include <algorithm>
#include <cmath>

namespace retrace {

namespace {

constexpr double Pi = 3.14159265358979323846;

// On x86-64 the loops below are also compiled for AVX2, chosen at run time.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define RETRACE_WIDE_VECTORS [[gnu::target_clones("avx2", "default")]]
#else
#define RETRACE_WIDE_VECTORS
#endif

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
    columnDot_.assign(std::size_t(width_), 0);
    columnPhase_.assign(std::size_t(width_), 0);
    mixedColumns_.clear();
    std::vector<bool> shownAlone(std::size_t(sourceWidth), false);
    for (int x = 0; x < width_; ++x) {
        const Column& column = columns_[std::size_t(x)];
        columnDot_[std::size_t(x)] = taps_[column.firstTap].source;
        columnPhase_[std::size_t(x)] = std::uint16_t(x % 3 * 256);
        if (column.taps == 1)
            shownAlone[taps_[column.firstTap].source] = true;
        else
            mixedColumns_.push_back(std::uint32_t(x));
    }
    singleDots_.clear();
    for (int j = 0; j < sourceWidth; ++j)
        if (shownAlone[std::size_t(j)])
            singleDots_.push_back(std::uint16_t(j));
    line_.resize(2 * std::size_t(width_));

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
    rowRepeats_ = findRepeats(1);
    pairRepeats_ = findRepeats(2);
    for (FilteredRow& row : cache_) {
        row.source = -1;
        row.plain.resize(std::size_t(width_) * 3);
        row.shaped.resize(std::size_t(width_) * 3);
    }
}

std::vector<VgaLook::Repeat> VgaLook::findRepeats(int rows) const
{
    // Rows a and b are drawn alike from source rows `shift` apart.
    auto alike = [&](int a, int b, int shift) {
        const std::uint32_t count = rowStart_[std::size_t(a) + 1] - rowStart_[std::size_t(a)];
        if (count != rowStart_[std::size_t(b) + 1] - rowStart_[std::size_t(b)])
            return false;
        for (std::uint32_t k = 0; k < count; ++k) {
            const RowPart& p = parts_[rowStart_[std::size_t(a)] + k];
            const RowPart& q = parts_[rowStart_[std::size_t(b)] + k];
            if (p.source - q.source != shift || p.weight != q.weight || p.lit != q.lit)
                return false;
        }
        return true;
    };
    std::vector<Repeat> found(std::size_t(height_ / rows));
    for (int g = 1; g < height_ / rows; ++g)
        for (int earlier = g - 1; earlier >= 0; --earlier) {
            const int y = g * rows, from = earlier * rows;
            const int shift = parts_[rowStart_[std::size_t(y)]].source - parts_[rowStart_[std::size_t(from)]].source;
            bool same = true;
            for (int r = 0; r < rows && same; ++r)
                same = alike(y + r, from + r, shift);
            if (same) {
                found[std::size_t(g)] = {earlier, shift};
                break;
            }
        }
    return found;
}

bool VgaLook::repeats(const IndexedFrame& in, int y, int rows, const Repeat& repeat) const
{
    if (repeat.group < 0)
        return false;
    const std::size_t width = std::size_t(in.width);
    for (std::uint32_t k = rowStart_[std::size_t(y)]; k < rowStart_[std::size_t(y + rows)]; ++k) {
        const std::uint8_t* row = &in.pixels[std::size_t(parts_[k].source) * width];
        if (repeat.shift != 0 && !std::equal(row, row + width, row - std::ptrdiff_t(repeat.shift) * std::ptrdiff_t(width)))
            return false;
    }
    return true;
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

// A column that mixes two source dots, worked out from the row filtered to
// the output's width.
std::uint32_t VgaLook::mixedPixel(const FilteredRow& row, const RowPart& part, int x) const
{
    const std::uint8_t* encode = tables().encode.data();
    const auto& lit = part.lit[std::size_t(x % 3)];
    std::uint32_t rgb = 0;
    for (std::size_t c = 0; c < 3; ++c) {
        const std::size_t at = 3 * std::size_t(x) + c;
        const std::uint32_t l = part.weight * row.plain[at] + lit[c] * row.shaped[at] + RowScale / 2;
        rgb = rgb << 8 | encode[std::min<std::uint32_t>(l >> 14, 65535)];
    }
    return rgb;
}

// The colours of a row from one source row, each worked out once per grille
// phase for every colour that a column on a single dot shows.
void VgaLook::colourRow(const IndexedFrame& in, const RowPart& part)
{
    const std::uint8_t* encode = tables().encode.data();
    const std::uint8_t* pixels = &in.pixels[std::size_t(part.source) * std::size_t(in.width)];
    const std::uint32_t w = part.weight;
    if (++rowStamp_ == 0) {
        rowColourStamp_.fill(0);
        rowStamp_ = 1;
    }
    for (const std::uint16_t dot : singleDots_) {
        const std::uint8_t index = pixels[dot];
        if (rowColourStamp_[index] == rowStamp_)
            continue;
        rowColourStamp_[index] = rowStamp_;
        for (std::size_t p = 0; p < 3; ++p) {
            std::uint32_t rgb = 0;
            for (std::size_t c = 0; c < 3; ++c) {
                const std::uint32_t l = w * plainOf_[index][c] + part.lit[p][c] * shapedOf_[index][c] + RowScale / 2;
                rgb = rgb << 8 | encode[std::min<std::uint32_t>(l >> 14, 65535)];
            }
            rowColours_[p * 256 + index] = rgb;
        }
    }
}

// One output row in RGB. A row from one source row takes each column's
// colour from the row's colours; a row across two source rows, and a column
// across two dots, is worked out pixel by pixel from the filtered rows.
void VgaLook::drawRow(const IndexedFrame& in, int y, std::uint32_t* line)
{
    const RowPart* part = &parts_[rowStart_[std::size_t(y)]];
    const std::uint32_t count = rowStart_[std::size_t(y) + 1] - rowStart_[std::size_t(y)];
    if (count == 1) {
        colourRow(in, *part);
        const std::uint8_t* pixels = &in.pixels[std::size_t(part->source) * std::size_t(in.width)];
        const std::uint16_t* dot = columnDot_.data();
        const std::uint16_t* phase = columnPhase_.data();
        const std::uint32_t* colours = rowColours_.data();
        for (int x = 0; x < width_; ++x)
            line[x] = colours[phase[x] + pixels[dot[x]]];
        if (!mixedColumns_.empty()) {
            const FilteredRow& row = filtered(in, part->source);
            for (const std::uint32_t x : mixedColumns_)
                line[x] = mixedPixel(row, *part, int(x));
        }
        return;
    }
    const std::uint8_t* encode = tables().encode.data();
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

void VgaLook::beginFrame(const IndexedFrame& in)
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
}

void VgaLook::draw(const IndexedFrame& in, std::uint8_t* out, std::ptrdiff_t stride)
{
    beginFrame(in);
    for (int y = 0; y < height_; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(out + y * stride);
        const Repeat& repeat = rowRepeats_[std::size_t(y)];
        if (repeats(in, y, 1, repeat))
            std::copy_n(out + repeat.group * stride, std::size_t(width_) * 4, reinterpret_cast<std::uint8_t*>(line));
        else
            drawRow(in, y, line);
    }
}

namespace {

// Two rows of 0x00RRGGBB into two rows of Y and one of Cb and Cr. Integer
// arithmetic throughout: the wider vector units give the same bytes.
RETRACE_WIDE_VECTORS void rowPairToPlanes(const std::uint32_t* top, const std::uint32_t* bottom,
                                                                int width, const VgaLookPlanes& out, int y)
{
    const auto& wy = out.weights[0];
    const auto& wb = out.weights[1];
    const auto& wr = out.weights[2];
    const int lumaOffset = (out.offsets[0] << 16) + (1 << 15);
    const int blueOffset = (out.offsets[1] << 18) + (1 << 17), redOffset = (out.offsets[2] << 18) + (1 << 17);
    for (int r = 0; r < 2; ++r) {
        const std::uint32_t* line = r ? bottom : top;
        std::uint8_t* luma = out.data[0] + (y + r) * out.stride[0];
        for (int x = 0; x < width; ++x) {
            const int red = int(line[x] >> 16 & 0xFF), green = int(line[x] >> 8 & 0xFF), blue = int(line[x] & 0xFF);
            luma[x] = std::uint8_t((wy[0] * red + wy[1] * green + wy[2] * blue + lumaOffset) >> 16);
        }
    }
    std::uint8_t* cb = out.data[1] + (y / 2) * out.stride[1];
    std::uint8_t* cr = out.data[2] + (y / 2) * out.stride[2];
    for (int x = 0; x < width / 2; ++x) {
        const std::uint32_t p0 = top[2 * x], p1 = top[2 * x + 1], p2 = bottom[2 * x], p3 = bottom[2 * x + 1];
        const int red = int((p0 >> 16 & 0xFF) + (p1 >> 16 & 0xFF) + (p2 >> 16 & 0xFF) + (p3 >> 16 & 0xFF));
        const int green = int((p0 >> 8 & 0xFF) + (p1 >> 8 & 0xFF) + (p2 >> 8 & 0xFF) + (p3 >> 8 & 0xFF));
        const int blue = int((p0 & 0xFF) + (p1 & 0xFF) + (p2 & 0xFF) + (p3 & 0xFF));
        cb[x] = std::uint8_t((wb[0] * red + wb[1] * green + wb[2] * blue + blueOffset) >> 18);
        cr[x] = std::uint8_t((wr[0] * red + wr[1] * green + wr[2] * blue + redOffset) >> 18);
    }
}

} // namespace

// Two rows at a time in RGB, into the planes while they are still in the cache.
void VgaLook::draw(const IndexedFrame& in, const VgaLookPlanes& out)
{
    beginFrame(in);
    std::uint32_t* top = line_.data();
    std::uint32_t* bottom = top + width_;
    for (int y = 0; y < height_; y += 2) {
        const Repeat& repeat = pairRepeats_[std::size_t(y / 2)];
        if (repeats(in, y, 2, repeat)) {
            const int from = repeat.group * 2;
            for (int plane = 0; plane < 3; ++plane) {
                const int rows = plane == 0 ? 2 : 1, at = plane == 0 ? y : y / 2, source = plane == 0 ? from : from / 2;
                for (int r = 0; r < rows; ++r)
                    std::copy_n(out.data[plane] + (source + r) * out.stride[plane], plane == 0 ? width_ : width_ / 2,
                                out.data[plane] + (at + r) * out.stride[plane]);
            }
            continue;
        }
        drawRow(in, y, top);
        drawRow(in, y + 1, bottom);
        rowPairToPlanes(top, bottom, width_, out, y);
    }
}

} // namespace retrace
