// SPDX-License-Identifier: GPL-2.0-or-later
// assetgen: builds the show's data file KUVENDA.DAT from nothing but this
// source and two console fonts, the same bytes on every run.
//
//   assetgen [--fonts DIR] [--preview DIR] [--icons DIR] [OUTDIR]
//
// OUTDIR receives KUVENDA.DAT; --preview writes a PNG of every picture in its
// palette; --icons writes the program's icon from the title picture, in the
// sizes of the desktop's icon theme; --fonts names the folder of
// console-data's fonts.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "assets.h"

#ifndef ASSETGEN_FONT_DIR
#define ASSETGEN_FONT_DIR "/usr/share/consolefonts"
#endif

int main(int argc, char** argv)
{
    std::string fontDir = ASSETGEN_FONT_DIR, previewDir, iconDir, outDir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--fonts" || arg == "--preview" || arg == "--icons") && i + 1 < argc)
            (arg == "--fonts" ? fontDir : arg == "--icons" ? iconDir : previewDir) = argv[++i];
        else if (!arg.empty() && arg[0] != '-' && outDir.empty())
            outDir = arg;
        else {
            std::cerr << "usage: assetgen [--fonts DIR] [--preview DIR] [--icons DIR] [OUTDIR]\n";
            return 2;
        }
    }
    if (outDir.empty() && previewDir.empty() && iconDir.empty()) {
        std::cerr << "usage: assetgen [--fonts DIR] [--preview DIR] [--icons DIR] [OUTDIR]\n";
        return 2;
    }
    try {
        const assetgen::Fonts fonts = assetgen::loadFonts(fontDir);
        const assetgen::ShowData data = assetgen::makeShowData(fonts);
        if (!outDir.empty()) {
            const std::vector<std::uint8_t> bytes = assetgen::assembleDataFile(data);
            // Write beside the target and rename, so that a stopped build never
            // leaves a short file behind.
            const std::filesystem::path target = std::filesystem::path(outDir) / "KUVENDA.DAT";
            const std::filesystem::path partial = std::filesystem::path(outDir) / "KUVENDA.DAT.partial";
            {
                std::ofstream out(partial, std::ios::binary | std::ios::trunc);
                out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
                if (!out)
                    throw std::runtime_error("cannot write " + partial.string());
            }
            std::filesystem::rename(partial, target);
        }
        if (!previewDir.empty())
            assetgen::writePreviews(data, previewDir);
        if (!iconDir.empty())
            assetgen::writeIcons(data, iconDir, {48, 64, 128, 256});
    } catch (const std::exception& e) {
        std::cerr << "assetgen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
