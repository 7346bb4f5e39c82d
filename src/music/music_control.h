// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The intro's music glue: find an output, start the module, fade it out by its
// global volume, stop it.
#include <cstdint>
#include <vector>

#include "display/palette.h"
#include "music/audio_output.h"
#include "music/music_player.h"
#include "music/music_timer.h"
#include "music/s3m_layout.h"

namespace retrace {

// The module file, byte for byte, at the start of its own block.
struct ModuleImage {
    std::vector<std::uint8_t> block;
    std::size_t fileSize = 0;
};

// The byte of the image the fade lowers and each poll applies.
constexpr std::size_t GlobalVolumeOffset = s3m::GlobalVolumeOffset;

constexpr std::uint16_t DeviceFound = 0;
constexpr std::uint16_t NoDeviceFound = 0xFFFF;
constexpr std::uint16_t StandardMixRate = 20'000;
constexpr std::uint16_t StandardOutputBufferLength = 1024;
constexpr std::uint16_t UltrasoundTickFraction = 0xD555; // 0.8333 ticks a poll, about 50.5 a second
// Frame boundaries a fade step waits: 64 steps take 128 frames, about 1.83 s.
constexpr int FadeDelayFrames = 2;

struct MusicControl {
    // The platform's sound output, set by the program before the run; it
    // must outlive this record. Null: no device, the show runs silent.
    AudioOutput* output = nullptr;
    // True when a renderer on the virtual clock calls musicTimerTick at the
    // frame boundaries. Otherwise MusicTimer is installed, and the program
    // runs its due ticks whenever it wakes (the window at every boundary).
    bool ticksFromFrameClock = false;
    MusicPlayer player;
    MusicTimer timer;
    std::uint16_t deviceType = 0; // as detection left it; 0: no output
};

// One attempt at a card: true when it was found and initialised.
bool openMusicDevice(MusicControl& music, std::uint16_t deviceType, std::uint16_t mixRate);
// 0 when a device was opened, 0xFFFF when none was.
std::uint16_t detectMusicDevice(MusicControl& music);
void startMusic(MusicControl& music, ModuleImage& module);
Routine fadeMusicOut(Display& d, ModuleImage& module);
void stopMusic(MusicControl& music);

} // namespace retrace
