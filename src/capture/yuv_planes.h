// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Pictures into the 4:2:0 planes of H.264, BT.709 with studio range: from
// colour indices through at most 256 colours converted once a frame, or from
// 0x00RRGGBB words. Each 2 x 2 block's colour difference is the mean of its
// four pixels'.
#include <array>
#include <cstddef>
#include <cstdint>

#include "display/vga_look.h"

namespace retrace {

struct YuvPlanes {
    std::uint8_t* data[3];
    std::ptrdiff_t stride[3];
};

// The 256 colours (0x00RRGGBB) as Y, Cb and Cr.
struct YuvPalette {
    std::array<std::uint8_t, 256> y{};
    std::array<std::uint8_t, 256> cb{};
    std::array<std::uint8_t, 256> cr{};
};
void toYuvPalette(const std::array<std::uint32_t, 256>& palette, YuvPalette& out);

// `width` and `height` are even.
void indicesToYuv420(const std::uint8_t* indices, std::ptrdiff_t stride, int width, int height,
                     const YuvPalette& palette, const YuvPlanes& out);
void rgbToYuv420(const std::uint8_t* rgb, std::ptrdiff_t stride, int width, int height, const YuvPlanes& out);
// The planes and the same map for the VGA look to draw into.
VgaLookPlanes lookPlanes(const YuvPlanes& planes);

} // namespace retrace
