// SPDX-License-Identifier: GPL-2.0-or-later
#include "psf.h"

#include <stdexcept>
#include <zlib.h>

namespace retrace::tools {

namespace {

// zlib's gz reader also passes uncompressed files through unchanged, so plain .psf files load too.
std::vector<std::uint8_t> readGzipFile(const std::string& path)
{
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file)
        throw std::runtime_error("cannot open font " + path);
    std::vector<std::uint8_t> data;
    std::uint8_t piece[16384];
    int n = 0;
    // gzread returns 0 at the end and -1 on error, so a negative n after the loop means the read
    // failed.
    while ((n = gzread(file, piece, sizeof piece)) > 0)
        data.insert(data.end(), piece, piece + n);
    gzclose(file);
    if (n < 0)
        throw std::runtime_error("cannot read font " + path);
    return data;
}

std::uint32_t le32(const std::vector<std::uint8_t>& d, std::size_t at)
{
    // Little-endian; the caller must ensure at+3 is in range. The top byte is widened before the
    // shift of 24 so the shift is not done on a signed int.
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | std::uint32_t(d[at + 3]) << 24;
}

} // namespace

ConsoleFont readConsoleFont(const std::string& path)
{
    const std::vector<std::uint8_t> d = readGzipFile(path);
    ConsoleFont font;
    std::size_t offset = 0;
    if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
        // Version 1: 4-byte header, mode bit 0 selects 512 glyphs, byte 3 is the height.
        font.glyphCount = (d[2] & 0x01) ? 512 : 256;
        font.height = d[3];
        offset = 4;
    } else if (d.size() >= 32 && le32(d, 0) == 0x864AB572u) {
        // Version 2: header size, glyph count, bytes per glyph, height and width.
        offset = le32(d, 8);
        font.glyphCount = int(le32(d, 16));
        font.height = int(le32(d, 24));
        // Requires 8-dot-wide glyphs stored one byte per scan line.
        if (le32(d, 28) != 8 || le32(d, 20) != std::uint32_t(font.height))
            throw std::runtime_error("font " + path + " is not 8 dots wide");
    } else {
        throw std::runtime_error("font " + path + " is not a PC Screen Font");
    }
    const std::size_t bytes = std::size_t(font.glyphCount) * std::size_t(font.height);
    // A zero height, or data shorter than the header plus every glyph, is rejected before copying.
    if (font.height <= 0 || d.size() < offset + bytes)
        throw std::runtime_error("font " + path + " is truncated");
    font.glyphs.assign(d.begin() + std::ptrdiff_t(offset), d.begin() + std::ptrdiff_t(offset + bytes));
    return font;
}

} // namespace retrace::tools
