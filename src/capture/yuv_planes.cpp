// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/yuv_planes.h"

#include <cmath>

namespace retrace {

namespace {

// BT.709: luma weights of red and blue; studio range puts Y in 16..235 and
// the colour differences in 16..240.
constexpr double Kr = 0.2126, Kb = 0.0722, Kg = 1 - Kr - Kb;
// Scaling by 219/255 maps 0..255 onto 219 steps, so with the offset of 16 white lands at 235.
// Scaling by 224/255 gives the colour differences 224 steps around 128.
constexpr double LumaScale = 219.0 / 255, ChromaScale = 224.0 / 255;

// Fixed-point weights of R, G and B, scaled by 2^16.
struct Weights {
    int r, g, b;
};
// Rounds to the nearest 1/65536. For example, LumaScale * Kr is about 0.18259, which gives 11966.
int fixed(double v) { return int(std::lround(v * 65536)); }
// The three luma weights add up to about 219/255 * 65536, about 56284. A grey of 255 then comes to
// 219 after the shift, and 235 with the offset.
const Weights LumaWeights{fixed(LumaScale * Kr), fixed(LumaScale * Kg), fixed(LumaScale * Kb)};
// Before rounding, the red and green weights add up to minus the blue one, so any grey's Cb comes
// out at the offset, 128.
const Weights BlueWeights{fixed(ChromaScale * -Kr / (2 * (1 - Kb))), fixed(ChromaScale * -Kg / (2 * (1 - Kb))),
                          fixed(ChromaScale * 0.5)};
// Likewise for Cr: before rounding the green and blue weights cancel the red one, so a grey's Cr
// is 128.
const Weights RedWeights{fixed(ChromaScale * 0.5), fixed(ChromaScale * -Kg / (2 * (1 - Kr))),
                         fixed(ChromaScale * -Kb / (2 * (1 - Kr)))};

// `shift` is 16 for one pixel, 18 for the sum of four. Studio range leaves
// room on both sides: no colour reaches past 0 or 255.
inline std::uint8_t apply(const Weights& w, int r, int g, int b, int offset, int shift)
{
    // The offset is added already shifted, and half a unit is added for rounding. Negative
    // colour-difference sums are lifted by 128 << shift before the shift, so the right shift only
    // sees values that are not negative. A shift of 18 also divides a four-pixel sum by 4.
    return std::uint8_t((w.r * r + w.g * g + w.b * b + (offset << shift) + (1 << (shift - 1))) >> shift);
}

} // namespace

void toYuvPalette(const std::array<std::uint32_t, 256>& palette, YuvPalette& out)
{
    for (std::size_t i = 0; i < 256; ++i) {
        // Each entry is a 0x00RRGGBB word, so the top byte is ignored.
        const int r = int(palette[i] >> 16 & 0xFF), g = int(palette[i] >> 8 & 0xFF), b = int(palette[i] & 0xFF);
        out.y[i] = apply(LumaWeights, r, g, b, 16, 16);
        out.cb[i] = apply(BlueWeights, r, g, b, 128, 16);
        out.cr[i] = apply(RedWeights, r, g, b, 128, 16);
    }
}

void indicesToYuv420(const std::uint8_t* indices, std::ptrdiff_t stride, int width, int height,
                     const YuvPalette& palette, const YuvPlanes& out)
{
    // Works on two rows and two columns at a time, reading `bottom` and `x + 1` without checks.
    // That is why the header requires an even width and height.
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
            // For four equal indices the rounded mean below would give the same value, so this
            // branch only skips the sum.
            if (a == b && a == c && a == d) {
                cb[x / 2] = palette.cb[a];
                cr[x / 2] = palette.cr[a];
            } else {
                // A rounded mean of the already converted values. For example, 100, 100, 101 and
                // 101 give (402 + 2) >> 2 = 101. This can differ by rounding from rgbToYuv420,
                // which converts the mean colour instead.
                cb[x / 2] = std::uint8_t((palette.cb[a] + palette.cb[b] + palette.cb[c] + palette.cb[d] + 2) >> 2);
                cr[x / 2] = std::uint8_t((palette.cr[a] + palette.cr[b] + palette.cr[c] + palette.cr[d] + 2) >> 2);
            }
        }
    }
}

void rgbToYuv420(const std::uint8_t* rgb, std::ptrdiff_t stride, int width, int height, const YuvPlanes& out)
{
    for (int y = 0; y < height; y += 2) {
        // Rows are read as native 32-bit words, and the masks below take them as 0x00RRGGBB.
        const auto* top = reinterpret_cast<const std::uint32_t*>(rgb + y * stride);
        const auto* bottom = reinterpret_cast<const std::uint32_t*>(rgb + (y + 1) * stride);
        std::uint8_t* lumaTop = out.data[0] + y * out.stride[0];
        std::uint8_t* lumaBottom = lumaTop + out.stride[0];
        std::uint8_t* cb = out.data[1] + (y / 2) * out.stride[1];
        std::uint8_t* cr = out.data[2] + (y / 2) * out.stride[2];
        const Weights l = LumaWeights, bw = BlueWeights, rw = RedWeights;
        // Luma for every pixel of both rows, one pixel at a time, with the single-pixel shift of
        // 16.
        for (int x = 0; x < width; ++x) {
            const std::uint32_t t = top[x], d = bottom[x];
            lumaTop[x] = apply(l, int(t >> 16 & 0xFF), int(t >> 8 & 0xFF), int(t & 0xFF), 16, 16);
            lumaBottom[x] = apply(l, int(d >> 16 & 0xFF), int(d >> 8 & 0xFF), int(d & 0xFF), 16, 16);
        }
        // Sums each channel over the 2 x 2 block, up to 4 * 255 = 1020, and converts once. Shift
        // 18 both removes the 2^16 scale and divides by 4.
        for (int x = 0; x < width; x += 2) {
            const std::uint32_t p0 = top[x], p1 = top[x + 1], p2 = bottom[x], p3 = bottom[x + 1];
            const int r = int((p0 >> 16 & 0xFF) + (p1 >> 16 & 0xFF) + (p2 >> 16 & 0xFF) + (p3 >> 16 & 0xFF));
            const int g = int((p0 >> 8 & 0xFF) + (p1 >> 8 & 0xFF) + (p2 >> 8 & 0xFF) + (p3 >> 8 & 0xFF));
            const int b = int((p0 & 0xFF) + (p1 & 0xFF) + (p2 & 0xFF) + (p3 & 0xFF));
            cb[x / 2] = apply(bw, r, g, b, 128, 18);
            cr[x / 2] = apply(rw, r, g, b, 128, 18);
        }
    }
}

VgaLookPlanes lookPlanes(const YuvPlanes& planes)
{
    VgaLookPlanes out;
    for (std::size_t i = 0; i < 3; ++i) {
        out.data[i] = planes.data[i];
        out.stride[i] = planes.stride[i];
    }
    out.weights = {{{LumaWeights.r, LumaWeights.g, LumaWeights.b},
                    {BlueWeights.r, BlueWeights.g, BlueWeights.b},
                    {RedWeights.r, RedWeights.g, RedWeights.b}}};
    out.offsets = {16, 128, 128};
    return out;
}

} // namespace retrace
