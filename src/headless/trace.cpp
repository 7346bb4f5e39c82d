// SPDX-License-Identifier: GPL-2.0-or-later
#include "headless/trace.h"

#if defined(RETRACE_HAVE_LIBDEFLATE)
#include <libdeflate.h>
#else
#include <zlib.h>
#endif

#include <cstdio>

namespace retrace {

namespace {

const char* modeName(DisplayMode m)
{
    switch (m) {
    case DisplayMode::TextMode3: return "text";
    case DisplayMode::Mode13h: return "13h";
    case DisplayMode::BlockMode: return "block";
    }
    return "?";
}

// The CRC-32 of zlib and PNG. Four CRCs a boundary, over 72 KB, were most
// of a headless run's time with zlib's table-driven routine; libdeflate
// computes the same values with the processor's carry-less multiply. The
// browser build has its own routine behind zlib's name.
template <typename Bytes>
unsigned long crcOf(const Bytes& bytes)
{
#if defined(RETRACE_HAVE_LIBDEFLATE)
    return libdeflate_crc32(0, bytes.data(), bytes.size());
#else
    return crc32(crc32(0L, Z_NULL, 0), bytes.data(), uInt(bytes.size()));
#endif
}

} // namespace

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
