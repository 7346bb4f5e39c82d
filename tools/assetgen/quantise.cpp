// SPDX-License-Identifier: GPL-2.0-or-later
#include "quantise.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace assetgen {

namespace {

// The eye is most sensitive to green and least to blue.
double distance2(const Rgb& a, const Rgb& b)
{
    // Weights squared differences 3:4:2 for red, green and blue. For example, a difference of 2 in
    // green alone gives 4*4 = 16, and the same difference in blue gives 2*4 = 8. Callers only
    // compare results, so no square root is taken.
    const double dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

// A bin of the 6-bit colour histogram: how many pixels, and their mean colour.
struct Bin {
    // Pixel count, kept as a double so it can divide the sum directly.
    double weight = 0;
    // Mean of the clamped pixel colours, so each channel lies in 0..63.
    Rgb mean;
};

// The key packs the three dac levels as 6-bit fields, red highest, into 64*64*64 tables. Bins come
// out in ascending key order and only when non-empty, so the result is the same for the same
// canvas.
std::vector<Bin> histogram(const Canvas& canvas, const std::vector<bool>& use)
{
    std::vector<double> weight(64 * 64 * 64, 0.0);
    std::vector<Rgb> sum(64 * 64 * 64);
    for (std::size_t i = 0; i < canvas.pixels.size(); ++i) {
        // An empty mask means every pixel counts; otherwise the mask is indexed like
        // canvas.pixels.
        if (!use.empty() && !use[i])
            continue;
        const Rgb& c = canvas.pixels[i];
        const int key = dac(c.r) << 12 | dac(c.g) << 6 | dac(c.b);
        weight[key] += 1;
        // Clamping keeps out-of-range canvas values from pulling a bin's mean outside 0..63.
        sum[key] = sum[key] + Rgb{std::clamp(c.r, 0.0, 63.0), std::clamp(c.g, 0.0, 63.0), std::clamp(c.b, 0.0, 63.0)};
    }
    std::vector<Bin> bins;
    for (std::size_t k = 0; k < weight.size(); ++k)
        if (weight[k] > 0)
            bins.push_back({weight[k], sum[k] * (1.0 / weight[k])});
    return bins;
}

// Axis 0 is red, 1 is green, and any other value is blue.
double channel(const Rgb& c, int axis) { return axis == 0 ? c.r : axis == 1 ? c.g : c.b; }

// Median cut: split the box with the largest weighted spread at its median
// until there are `count` boxes (or no box can be split), one colour per box.
std::vector<Rgb> medianCut(std::vector<Bin> bins, int count)
{
    // A half-open range of bins. Splitting sorts only that range in place, so the boxes always
    // partition the bin list.
    struct Box {
        std::size_t begin, end;
    };
    std::vector<Box> boxes{{0, bins.size()}};
    // Scores a box by its widest channel range, squared and weighted 3:4:2, times the square root
    // of its pixel weight. For example, red 10..20 gives 300 and green 0..6 gives 144, so red
    // wins; with weight 400 the score is 300*20 = 6000. A box of fewer than 2 bins scores -1.
    auto spread = [&](const Box& box, int& axis) {
        double best = -1;
        axis = 0;
        double weight = 0;
        for (std::size_t i = box.begin; i < box.end; ++i)
            weight += bins[i].weight;
        for (int a = 0; a < 3; ++a) {
            double lo = 1e9, hi = -1e9;
            for (std::size_t i = box.begin; i < box.end; ++i) {
                lo = std::min(lo, channel(bins[i].mean, a));
                hi = std::max(hi, channel(bins[i].mean, a));
            }
            const double w = a == 0 ? 3 : a == 1 ? 4 : 2;
            const double s = (hi - lo) * (hi - lo) * w;
            if (s > best) {
                best = s;
                axis = a;
            }
        }
        return box.end - box.begin < 2 ? -1.0 : best * std::sqrt(weight);
    };
    // Only a score above zero qualifies, so a box whose bins share one mean is never split. When
    // no box qualifies, the loop stops with fewer than `count` colours.
    while (int(boxes.size()) < count) {
        int pick = -1, axis = 0;
        double most = 0;
        for (std::size_t b = 0; b < boxes.size(); ++b) {
            int a = 0;
            const double s = spread(boxes[b], a);
            if (s > most) {
                most = s;
                pick = int(b);
                axis = a;
            }
        }
        if (pick < 0)
            break;
        Box box = boxes[std::size_t(pick)];
        // Ties on the axis are ordered by weight.
        std::sort(bins.begin() + std::ptrdiff_t(box.begin), bins.begin() + std::ptrdiff_t(box.end),
                  [axis](const Bin& x, const Bin& y) {
                      const double a = channel(x.mean, axis), b = channel(y.mean, axis);
                      if (a != b)
                          return a < b;
                      return x.weight < y.weight;
                  });
        double total = 0;
        for (std::size_t i = box.begin; i < box.end; ++i)
            total += bins[i].weight;
        double run = 0;
        // The cut stays in begin+1..end-1, so both halves are non-empty. For example, weights
        // 1,1,6 give a running 1 and then 2, never reaching 4, so the cut falls before the 6:
        // {1,1} and {6}.
        std::size_t cut = box.begin + 1;
        for (std::size_t i = box.begin; i + 1 < box.end; ++i) {
            run += bins[i].weight;
            cut = i + 1;
            if (run >= total / 2)
                break;
        }
        // The left half replaces the picked box, and the right half is appended.
        boxes[std::size_t(pick)] = {box.begin, cut};
        boxes.push_back({cut, box.end});
    }
    std::vector<Rgb> colours;
    // Each colour is the weight-weighted mean of its box's bin means. Every bin has positive
    // weight, so w is never zero.
    for (const Box& box : boxes) {
        double w = 0;
        Rgb s;
        for (std::size_t i = box.begin; i < box.end; ++i) {
            w += bins[i].weight;
            s = s + bins[i].mean * bins[i].weight;
        }
        colours.push_back(s * (1.0 / w));
    }
    return colours;
}

} // namespace

// Throws when the mask selects no pixels. Otherwise it returns exactly `count` colours: median cut
// seeds them, grey steps pad any shortfall, and k-means refines them.
std::vector<Rgb> chooseColours(const Canvas& canvas, const std::vector<bool>& use, int count,
                               const std::vector<Rgb>& fixed)
{
    const std::vector<Bin> bins = histogram(canvas, use);
    if (bins.empty())
        throw std::runtime_error("nothing to quantise");
    std::vector<Rgb> colours = medianCut(bins, count);
    // Pad with the darkest grey steps when the picture has fewer colours than asked.
    while (int(colours.size()) < count)
        colours.push_back(Rgb{double(colours.size() % 64), double(colours.size() % 64), double(colours.size() % 64)});

    // k-means: the free colours move to the mean of the bins nearest to them.
    std::vector<Rgb> all = colours;
    // Fixed colours follow the free ones, so indices below `count` are the free colours.
    all.insert(all.end(), fixed.begin(), fixed.end());
    // Each round assigns every bin to its nearest colour, with the lowest index winning ties. Free
    // colours then move to the weighted mean of their bins; a colour that gets no bins stays where
    // it is. Fixed colours attract bins but never move.
    for (int round = 0; round < 12; ++round) {
        std::vector<Rgb> sum(all.size());
        std::vector<double> weight(all.size(), 0.0);
        for (const Bin& bin : bins) {
            std::size_t best = 0;
            double bestD = std::numeric_limits<double>::max();
            for (std::size_t k = 0; k < all.size(); ++k) {
                const double d = distance2(bin.mean, all[k]);
                if (d < bestD) {
                    bestD = d;
                    best = k;
                }
            }
            sum[best] = sum[best] + bin.mean * bin.weight;
            weight[best] += bin.weight;
        }
        for (int k = 0; k < count; ++k)
            if (weight[std::size_t(k)] > 0)
                all[std::size_t(k)] = sum[std::size_t(k)] * (1.0 / weight[std::size_t(k)]);
    }
    // Drops the fixed colours again.
    all.resize(std::size_t(count));
    return all;
}

// Entry k of `entries` is palette index first+k.
void mapToPalette(const Canvas& canvas, const std::vector<bool>& use, const Palette& palette, int first,
                  int last, bool diffuse, Picture& out)
{
    const int w = canvas.width, h = canvas.height;
    std::vector<Rgb> entries;
    for (int i = first; i <= last; ++i)
        entries.push_back(palette.get(i));
    auto used = [&](int x, int y) { return use.empty() || use[std::size_t(y) * w + x]; };
    // Diffused error waiting for each pixel, added when the pixel is reached.
    std::vector<Rgb> error(std::size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        // Serpentine order keeps the diffusion from drifting to one side.
        const bool forward = y % 2 == 0;
        for (int step = 0; step < w; ++step) {
            const int x = forward ? step : w - 1 - step;
            if (!used(x, y))
                continue;
            Rgb want = canvas.at(x, y) + error[std::size_t(y) * w + x];
            // Clamping to slightly beyond 0..63 lets some overshoot carry while stopping error
            // from piling up without limit.
            want = {std::clamp(want.r, -4.0, 67.0), std::clamp(want.g, -4.0, 67.0), std::clamp(want.b, -4.0, 67.0)};
            std::size_t best = 0;
            double bestD = std::numeric_limits<double>::max();
            for (std::size_t k = 0; k < entries.size(); ++k) {
                const double d = distance2(want, entries[k]);
                if (d < bestD) {
                    bestD = d;
                    best = k;
                }
            }
            // The earliest entry wins ties.
            out.at(x, y) = std::uint8_t(first + int(best));
            if (!diffuse)
                continue;
            const Rgb e = want - entries[best];
            // The 7/16 share goes to the next pixel in scan order, and the row below is mirrored
            // on reverse rows. The shares sum to 16/16; for example, an error of 16 splits into 7,
            // 3, 5 and 1.
            const int ahead = forward ? 1 : -1;
            auto push = [&](int dx, int dy, double k) {
                const int nx = x + dx, ny = y + dy;
                // Error pushed past an edge, or onto a pixel outside the mask, is dropped. dy is
                // never negative, so ny needs no lower check.
                if (nx < 0 || nx >= w || ny >= h || !used(nx, ny))
                    return;
                error[std::size_t(ny) * w + nx] = error[std::size_t(ny) * w + nx] + e * k;
            };
            push(ahead, 0, 7.0 / 16);
            push(-ahead, 1, 3.0 / 16);
            push(0, 1, 5.0 / 16);
            push(ahead, 1, 1.0 / 16);
        }
    }
}

// Brightness uses the same 3:4:2 weights, and the stable sort keeps equal entries in order. Pixels
// outside first..last keep their index. For example, entries 10..12 with brightness 50, 20 and 30
// become 11, 12, 10, and pixels are remapped 11→10, 12→11 and 10→12.
void sortEntries(Palette& palette, int first, int last, Picture& picture)
{
    std::vector<int> order(std::size_t(last - first + 1));
    std::iota(order.begin(), order.end(), first);
    auto brightness = [&](int i) {
        const Rgb c = palette.get(i);
        return 3 * c.r + 4 * c.g + 2 * c.b;
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return brightness(a) < brightness(b); });
    // The copy is needed because entries are overwritten while still being read.
    Palette old = palette;
    std::array<std::uint8_t, 256> renumber{};
    for (int i = 0; i < 256; ++i)
        renumber[std::size_t(i)] = std::uint8_t(i);
    for (std::size_t k = 0; k < order.size(); ++k) {
        const int to = first + int(k);
        palette.set(to, old.get(order[k]));
        renumber[std::size_t(order[k])] = std::uint8_t(to);
    }
    for (std::uint8_t& p : picture.pixels)
        p = renumber[p];
}

} // namespace assetgen
