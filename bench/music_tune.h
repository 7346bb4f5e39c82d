#pragma once
// The module the music benchmarks play: TOBRIS.S3M beside the programs when
// the asset tool has written it, else a one-channel tone made here.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "music/music_control.h"

namespace retrace::bench {

inline ModuleImage loadBenchTune(const std::string& directory)
{
    std::vector<std::uint8_t> file;
    const std::filesystem::path path = std::filesystem::path(directory) / "TOBRIS.S3M";
    if (std::filesystem::exists(path)) {
        std::ifstream in(path, std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), {});
    } else {
        // Header, one looped square-wave sample, one pattern with one note.
        file.assign(0x150, 0);
        auto put16 = [&](std::size_t at, unsigned v) {
            file[at] = std::uint8_t(v);
            file[at + 1] = std::uint8_t(v >> 8);
        };
        file[0x1C] = 0x1A;
        file[0x1D] = 16;
        put16(0x20, 2);
        put16(0x22, 1);
        put16(0x24, 1);
        put16(0x28, 0x1320);
        put16(0x2A, 2);
        std::memcpy(&file[0x2C], "SCRM", 4);
        file[0x30] = 64;
        file[0x31] = 6;
        file[0x32] = 125;
        file[0x33] = 0x80 | 48;
        for (int c = 1; c < 32; ++c)
            file[0x40 + c] = 0xFF;
        file[0x61] = 0xFF;
        put16(0x62, 0x07);
        put16(0x64, 0x0C);
        file[0x70] = 1;
        put16(0x7E, 0x11);
        put16(0x80, 64);
        put16(0x88, 64);
        file[0x8C] = 64;
        file[0x8F] = 1;
        put16(0x90, 8363);
        std::memcpy(&file[0xBC], "SCRS", 4);
        const std::uint8_t row0[] = {0x60, 0x40, 1, 64, 0};
        std::memcpy(&file[0xC2], row0, sizeof row0);
        put16(0xC0, 2 + sizeof row0 + 63);
        for (int i = 0; i < 64; ++i)
            file[0x110 + i] = i < 32 ? 0xE0 : 0x20;
    }
    ModuleImage image;
    image.block.assign((file.size() / 16 + 1) * 16, 0);
    std::memcpy(image.block.data(), file.data(), file.size());
    image.fileSize = std::uint32_t(file.size());
    return image;
}

} // namespace retrace::bench
