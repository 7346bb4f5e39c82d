#pragma once
// The intro's music glue: find an output, start the module, fade it out by its
// global volume, stop it.
#include <cstdint>
#include <vector>

#include "display/palette.h"

namespace retrace {

// The module file, byte for byte, at the start of its own block.
struct ModuleImage {
    std::vector<std::uint8_t> block;
    std::uint32_t fileSize = 0;
};

constexpr std::size_t GlobalVolumeOffset = 0x30;

struct MusicControl {
    std::uint16_t deviceType = 0; // 0: no output, the show runs silent
};

std::uint16_t detectMusicDevice(MusicControl& music);
void startMusic(MusicControl& music, ModuleImage& module);
void fadeMusicOut(Display& d, ModuleImage& module);
void stopMusic(MusicControl& music);

} // namespace retrace
