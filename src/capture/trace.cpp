// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/trace.h"

#include <zlib.h>

#include <cstdio>

namespace retrace {

namespace {

// A value outside the three listed modes gives "?".
const char* modeName(DisplayMode m)
{
    switch (m) {
    case DisplayMode::TextMode3: return "text";
    case DisplayMode::Mode13h: return "13h";
    case DisplayMode::BlockMode: return "block";
    }
    return "?";
}

template <typename Bytes>
unsigned long crcOf(const Bytes& bytes)
{
    // The inner call gives zlib's starting value for a CRC-32, so each buffer is checksummed on
    // its own.
    return crc32(crc32(0L, Z_NULL, 0), bytes.data(), uInt(bytes.size()));
}

} // namespace

// The fields in order are: the boundary; the mode name; the display start in decimal; the CRCs of
// video memory, DAC palette, text screen and font as eight hex digits each; and then the cursor's
// row, column, first and last, separated by commas.
std::string traceLine(std::uint64_t boundary, const DisplayState& d)
{
    char line[160];
    std::snprintf(line, sizeof line, "%llu %s %u %08lx %08lx %08lx %08lx %u,%u,%u,%u\n",
                  static_cast<unsigned long long>(boundary), modeName(d.mode), unsigned(d.DisplayStart),
                  crcOf(d.VideoMemory), crcOf(d.DacPalette), crcOf(d.TextScreen), crcOf(d.TextFont),
                  unsigned(d.cursor.row), unsigned(d.cursor.column), unsigned(d.cursor.first), unsigned(d.cursor.last));
    return line;
}

void TraceWriter::onFrameBoundary(std::uint64_t boundary, const DisplayState& shown)
{
    const std::string line = traceLine(boundary, shown);
    out_.write(line.data(), line.size());
}

} // namespace retrace
