// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// ZMBV ("zip motion blocks video") as DOS capture tools store it: 8-bit
// pixels with a 768-byte palette, compressed with one zlib stream from each
// key frame to the next. A key frame holds the palette and every pixel; any
// other frame holds the palette's change when it has one, then one entry a
// 16 x 16 block (a motion vector and whether the block changed) and the
// changed blocks XORed with the frame before. The show's pictures do not
// move in steps the blocks could follow, so every vector is zero: a block is
// either as before or sent as its difference. That keeps the coding to a
// comparison and zlib, many times faster than a motion search.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <zlib.h>

namespace retrace {

class ZmbvCoder {
public:
    static constexpr int Block = 16;

    ZmbvCoder(int width, int height);
    ~ZmbvCoder();
    ZmbvCoder(const ZmbvCoder&) = delete;
    ZmbvCoder& operator=(const ZmbvCoder&) = delete;

    // Codes `pixels` (width x height, `stride` bytes a row) with `palette`
    // (0x00RRGGBB) into `packet`; false when zlib fails.
    bool code(const std::uint8_t* pixels, std::ptrdiff_t stride, const std::array<std::uint32_t, 256>& palette,
              bool key, std::vector<std::uint8_t>& packet);

private:
    static constexpr std::uint8_t KeyFrame = 1;
    static constexpr std::uint8_t PaletteChange = 2;

    bool changed(const std::uint8_t* pixels, std::ptrdiff_t stride, int bx, int by) const;
    // The block XORed with the frame before, written at `at`; where it ends.
    std::size_t appendDifference(const std::uint8_t* pixels, std::ptrdiff_t stride, int bx, int by, std::size_t at);

    int width_;
    int height_;
    std::vector<std::uint8_t> previous_;
    std::uint8_t palette_[768] = {};
    std::vector<std::uint8_t> work_;
    z_stream zlib_{};
    bool zlibReady_ = false;
};

} // namespace retrace
