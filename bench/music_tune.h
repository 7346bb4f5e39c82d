// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The module the music benchmarks play: TOBRIS.S3M, which the build writes
// beside the programs.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "music/music_control.h"

namespace retrace::bench {

inline ModuleImage loadBenchTune(const std::string& directory)
{
    const std::filesystem::path path = std::filesystem::path(directory) / "TOBRIS.S3M";
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("no " + path.string() + ": build the tune first");
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    ModuleImage image;
    image.block.assign((file.size() / 16 + 1) * 16, 0);
    std::memcpy(image.block.data(), file.data(), file.size());
    image.fileSize = std::uint32_t(file.size());
    return image;
}

} // namespace retrace::bench
