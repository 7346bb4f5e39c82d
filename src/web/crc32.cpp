// SPDX-License-Identifier: GPL-2.0-or-later
#include <zlib.h>

#include <array>
#include <cstdint>

namespace {

constexpr std::array<std::uint32_t, 256> makeCrcTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> CrcTable = makeCrcTable();

} // namespace

// As zlib's: a null buffer gives the starting value, and `crc` carries a
// running value from one piece to the next.
extern "C" uLong crc32(uLong crc, const Bytef* buf, uInt len)
{
    if (buf == nullptr)
        return 0;
    std::uint32_t c = std::uint32_t(crc) ^ 0xFFFFFFFFu;
    for (uInt i = 0; i < len; ++i)
        c = CrcTable[(c ^ buf[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}
