// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/zmbv_coder.h"

#include <algorithm>
#include <cstring>

namespace retrace {

namespace {

// Favours speed over size, since each frame is compressed as it arrives.
constexpr int DeflateLevel = 1; // zlib's 1 (fastest) to 9

} // namespace

// `previous_` starts zero-filled and `palette_` all zero, so a first frame that is not a key frame
// is coded against a black picture and a zero palette.
ZmbvCoder::ZmbvCoder(int width, int height)
    : width_(width), height_(height), previous_(std::size_t(width) * std::size_t(height))
{
    // A failed init is remembered, and from then on `code` always returns false.
    zlibReady_ = deflateInit(&zlib_, DeflateLevel) == Z_OK;
}

ZmbvCoder::~ZmbvCoder()
{
    if (zlibReady_)
        deflateEnd(&zlib_);
}

// Builds the uncompressed frame in `work_`, remembers this frame for the next comparison, then
// compresses `work_` into `packet` after a header.
bool ZmbvCoder::code(const std::uint8_t* pixels, std::ptrdiff_t stride, const std::array<std::uint32_t, 256>& palette,
                     bool key, std::vector<std::uint8_t>& packet)
{
    if (!zlibReady_)
        return false;
    std::uint8_t flags = 0;
    std::uint8_t rgb[768];
    for (std::size_t i = 0; i < 256; ++i) {
        rgb[3 * i] = std::uint8_t(palette[i] >> 16);
        rgb[3 * i + 1] = std::uint8_t(palette[i] >> 8);
        rgb[3 * i + 2] = std::uint8_t(palette[i]);
    }
    // Rounds up, so partial blocks at the edges count. For example, 320 x 200 gives 20 x 13
    // blocks. The table is 2 bytes a block padded to a multiple of 4, so 260 blocks take 520 bytes
    // and 3 blocks would take 8.
    const int columns = (width_ + Block - 1) / Block;
    const int rows = (height_ + Block - 1) / Block;
    const std::size_t tableSize = (std::size_t(columns * rows) * 2 + 3) & ~std::size_t(3);
    std::size_t size = 0;
    // That maximum is the palette, the table, and every block changed, whose XOR takes width *
    // height bytes.
    work_.resize(768 + tableSize + std::size_t(width_) * std::size_t(height_)); // the most a frame needs
    if (key) {
        flags = KeyFrame;
        std::memcpy(work_.data(), rgb, 768);
        size = 768;
        for (int y = 0; y < height_; ++y, size += std::size_t(width_))
            std::memcpy(&work_[size], pixels + y * stride, std::size_t(width_));
        // A new zlib stream starts at each key frame, so decoding can begin there without earlier
        // packets.
        if (deflateReset(&zlib_) != Z_OK)
            return false;
    } else {
        // The palette's change is sent as an XOR with the last palette, and only when some byte
        // differs.
        if (std::memcmp(rgb, palette_, 768) != 0) {
            flags |= PaletteChange;
            for (; size < 768; ++size)
                work_[size] = std::uint8_t(rgb[size] ^ palette_[size]);
        }
        const std::size_t table = size;
        size += tableSize;
        // Zeroed entries mean "unchanged", so only changed blocks need their entry set.
        std::fill(&work_[table], &work_[size], std::uint8_t(0));
        for (int by = 0; by < rows; ++by)
            for (int bx = 0; bx < columns; ++bx)
                if (changed(pixels, stride, bx, by)) {
                    work_[table + std::size_t(by * columns + bx) * 2] = 1; // vector 0, XORed data follows
                    size = appendDifference(pixels, stride, bx, by, size);
                }
    }
    // Saved after key frames too, so the next frame is always compared with the one just coded.
    std::memcpy(palette_, rgb, 768);
    for (int y = 0; y < height_; ++y)
        std::memcpy(&previous_[std::size_t(y) * std::size_t(width_)], pixels + y * stride, std::size_t(width_));

    // Flags; a key frame adds version 0.1, zlib, 8 bits a pixel, 16 x 16 blocks.
    const std::uint8_t header[] = {flags, 0, 1, 1, 4, Block, Block};
    const std::size_t head = key ? sizeof header : 1;
    packet.resize(head);
    std::memcpy(packet.data(), header, head);
    // Room for deflateBound, plus 16 bytes of slack for the sync flush marker.
    packet.resize(head + deflateBound(&zlib_, uLong(size)) + 16);
    zlib_.next_in = work_.data();
    zlib_.avail_in = uInt(size);
    zlib_.next_out = packet.data() + head;
    zlib_.avail_out = uInt(packet.size() - head);
    // Z_SYNC_FLUSH ends the packet on a byte boundary but keeps the stream open, so the next frame
    // goes on using the same history. Leftover input means the output buffer ran out.
    if (deflate(&zlib_, Z_SYNC_FLUSH) != Z_OK || zlib_.avail_in != 0)
        return false;
    // Trims the unused tail of the buffer.
    packet.resize(packet.size() - zlib_.avail_out);
    return true;
}

bool ZmbvCoder::changed(const std::uint8_t* pixels, std::ptrdiff_t stride, int bx, int by) const
{
    // The last column and row may be narrower. For example, a width of 100 leaves x = 96 and w =
    // 4.
    const int x = bx * Block, w = std::min(Block, width_ - x);
    for (int y = by * Block; y < std::min((by + 1) * Block, height_); ++y)
        if (std::memcmp(pixels + y * stride + x, &previous_[std::size_t(y) * std::size_t(width_) + std::size_t(x)],
                        std::size_t(w)) != 0)
            return true;
    return false;
}

std::size_t ZmbvCoder::appendDifference(const std::uint8_t* pixels, std::ptrdiff_t stride, int bx, int by,
                                        std::size_t at)
{
    const int x = bx * Block, w = std::min(Block, width_ - x);
    for (int y = by * Block; y < std::min((by + 1) * Block, height_); ++y) {
        const std::uint8_t* now = pixels + y * stride + x;
        const std::uint8_t* before = &previous_[std::size_t(y) * std::size_t(width_) + std::size_t(x)];
        for (int i = 0; i < w; ++i)
            work_[at++] = std::uint8_t(now[i] ^ before[i]);
    }
    return at;
}

} // namespace retrace
