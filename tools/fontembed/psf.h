// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Reader for the console fonts of console-data (PC Screen Font, version 1 or 2,
// gzip-compressed), as the build reads them.
#include <cstdint>
#include <string>
#include <vector>

namespace retrace::tools {

struct ConsoleFont {
    int glyphCount = 0;
    int height = 0;                  // scan lines per glyph; every glyph is 8 dots wide
    std::vector<std::uint8_t> glyphs; // glyphCount * height bytes, bit 7 the leftmost dot
};

// Reads a .psf or .psf.gz file. Throws std::runtime_error naming the file on failure.
ConsoleFont readConsoleFont(const std::string& path);

} // namespace retrace::tools
