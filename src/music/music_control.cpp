#include "music/music_control.h"

namespace retrace {

std::uint16_t detectMusicDevice(MusicControl&) { return 0xFFFF; }

void startMusic(MusicControl&, ModuleImage&) {}

void fadeMusicOut(Display&, ModuleImage&) {}

void stopMusic(MusicControl&) {}

} // namespace retrace
