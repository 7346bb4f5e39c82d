// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the first 256 glyphs of a console font as a C++ array, so that the
// program carries the text mode's standard character set.
//   fontembed FONT.psf.gz HEIGHT OUTPUT.cpp SYMBOL
#include "psf.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: fontembed FONT HEIGHT OUTPUT.cpp SYMBOL\n");
        return 2;
    }
    try {
        const auto font = retrace::tools::readConsoleFont(argv[1]);
        const int height = std::stoi(argv[2]);
        if (font.height != height || font.glyphCount < 256)
            throw std::runtime_error(std::string("font ") + argv[1] + " is not 256 glyphs of height " + argv[2]);
        std::ofstream out(argv[3]);
        out << "// Generated at build time from " << argv[1] << " (console-data, GPL-2).\n"
            << "#include <array>\n#include <cstdint>\n\nnamespace retrace {\n\n"
            << "extern const std::array<std::uint8_t, " << 256 * height << "> " << argv[4] << ";\n"
            << "const std::array<std::uint8_t, " << 256 * height << "> " << argv[4] << " = {\n";
        for (int i = 0; i < 256 * height; ++i)
            out << int(font.glyphs[std::size_t(i)]) << ((i % 16 == 15) ? ",\n" : ",");
        out << "};\n\n} // namespace retrace\n";
        if (!out)
            throw std::runtime_error(std::string("cannot write ") + argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fontembed: %s\n", e.what());
        return 1;
    }
    return 0;
}
