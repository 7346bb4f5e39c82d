// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/yuv_planes.h"

#include <cmath>

namespace retrace {

namespace {

// BT.709: luma weights of red and blue; studio range puts Y in 16..235 and
// the colour differences in 16..240.
constexpr double Kr = 0.2126, Kb = 0.0722, Kg = 1 - Kr - Kb;
constexpr double LumaScale = 219.0 / 255, ChromaScale = 224.0 / 255;

// Fixed-point weights of R, G and B, scaled by 2^16.
struct Weights {
    int r, g, b;
};
int fixed(double v) { return int(std::lround(v * 65536)); }
const Weights LumaWeights{fixed(LumaScale * Kr), fixed(LumaScale * Kg), fixed(LumaScale * Kb)};
const Weights BlueWeights{fixed(ChromaScale * -Kr / (2 * (1 - Kb))), fixed(ChromaScale * -Kg / (2 * (1 - Kb))),
                          fixed(ChromaScale * 0.5)};
const Weights RedWeights{fixed(ChromaScale * 0.5), fixed(ChromaScale * -Kg / (2 * (1 - Kr))),
                         fixed(ChromaScale * -Kb / (2 * (1 - Kr)))};

// `shift` is 16 for one pixel, 18 for the sum of four.
std::uint8_t apply(const Weights& w, int r, int g, int b, int offset, int shift)
{
    const int v = (w.r * r + w.g * g + w.b * b + (offset << shift) + (1 << (shift - 1))) >> shift;
    return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

} // namespace

void toYuvPalette(const std::array<std::uint32_t, 256>& palette, YuvPalette& out)
{
    for (std::size_t i = 0; i < 256; ++i) {
        const int r = int(palette[i] >> 16 & 0xFF), g = int(palette[i] >> 8 & 0xFF), b = int(palette[i] & 0xFF);
        out.y[i] = apply(LumaWeights, r, g, b, 16, 16);
        out.cb[i] = apply(BlueWeights, r, g, b, 128, 16);
        out.cr[i] = apply(RedWeights, r, g, b, 128, 16);
    }
}

void indicesToYuv420(const std::uint8_t* indices, std::ptrdiff_t stride, int width, int height,
                     const YuvPalette& palette, const YuvPlanes& out)
{
    for (int y = 0; y < height; y += 2) {
        const std::uint8_t* top = indices + y * stride;
        const std::uint8_t* bottom = top + stride;
        std::uint8_t* lumaTop = out.data[0] + y * out.stride[0];
        std::uint8_t* lumaBottom = lumaTop + out.stride[0];
        std::uint8_t* cb = out.data[1] + (y / 2) * out.stride[1];
        std::uint8_t* cr = out.data[2] + (y / 2) * out.stride[2];
        for (int x = 0; x < width; x += 2) {
            const std::uint8_t a = top[x], b = top[x + 1], c = bottom[x], d = bottom[x + 1];
            lumaTop[x] = palette.y[a];
            lumaTop[x + 1] = palette.y[b];
            lumaBottom[x] = palette.y[c];
            lumaBottom[x + 1] = palette.y[d];
            if (a == b && a == c && a == d) {
                cb[x / 2] = palette.cb[a];
                cr[x / 2] = palette.cr[a];
            } else {
                cb[x / 2] = std::uint8_t((palette.cb[a] + palette.cb[b] + palette.cb[c] + palette.cb[d] + 2) >> 2);
                cr[x / 2] = std::uint8_t((palette.cr[a] + palette.cr[b] + palette.cr[c] + palette.cr[d] + 2) >> 2);
            }
        }
    }
}

void rgbToYuv420(const std::uint8_t* rgb, std::ptrdiff_t stride, int width, int height, const YuvPlanes& out)
{
    for (int y = 0; y < height; y += 2) {
        const auto* top = reinterpret_cast<const std::uint32_t*>(rgb + y * stride);
        const auto* bottom = reinterpret_cast<const std::uint32_t*>(rgb + (y + 1) * stride);
        std::uint8_t* lumaTop = out.data[0] + y * out.stride[0];
        std::uint8_t* lumaBottom = lumaTop + out.stride[0];
        std::uint8_t* cb = out.data[1] + (y / 2) * out.stride[1];
        std::uint8_t* cr = out.data[2] + (y / 2) * out.stride[2];
        for (int x = 0; x < width; x += 2) {
            const std::uint32_t p[4] = {top[x], top[x + 1], bottom[x], bottom[x + 1]};
            int r = 0, g = 0, b = 0;
            for (int k = 0; k < 4; ++k) {
                const int pr = int(p[k] >> 16 & 0xFF), pg = int(p[k] >> 8 & 0xFF), pb = int(p[k] & 0xFF);
                const std::uint8_t luma = apply(LumaWeights, pr, pg, pb, 16, 16);
                (k < 2 ? lumaTop : lumaBottom)[x + (k & 1)] = luma;
                r += pr;
                g += pg;
                b += pb;
            }
            cb[x / 2] = apply(BlueWeights, r, g, b, 128, 18);
            cr[x / 2] = apply(RedWeights, r, g, b, 128, 18);
        }
    }
}

} // namespace retrace
