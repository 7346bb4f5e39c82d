// SPDX-License-Identifier: GPL-2.0-or-later
#include "music/music_control.h"

#include <chrono>
#include <thread>

namespace retrace {

bool openMusicDevice(MusicControl& music, std::uint16_t deviceType, std::uint16_t mixRate)
{
    MusicPlayer& player = music.player;
    player.Output = music.output;
    player.Settings.OutputBufferLength = StandardOutputBufferLength;
    player.Settings.MixRate = mixRate;
    player.Settings.DeviceType = deviceType;
    player.playerInit();
    music.deviceType = player.Settings.DeviceType;
    if (player.CardPort == NoCardPort)
        return false;
    player.Settings.TickFraction = UltrasoundTickFraction;
    // The Pro takes stereo as interleaved samples at twice the rate.
    if (player.Settings.DeviceType == SoundBlasterPro)
        player.Settings.MixRate = std::uint16_t(player.Settings.MixRate * 2);
    return player.Settings.DeviceType != NoDevice;
}

std::uint16_t detectMusicDevice(MusicControl& music)
{
    for (const std::uint16_t type : {GravisUltrasound, SoundBlasterPro, SoundBlaster})
        if (openMusicDevice(music, type, StandardMixRate))
            return DeviceFound;
    return NoDeviceFound;
}

void startMusic(MusicControl& music, ModuleImage& module)
{
    MusicPlayer& player = music.player;
    player.playerSetModule(module); // the verdict on the signature is not examined
    player.playerStartOutput();
    player.playerPlayFrom(0);
    player.ExternalPoll = 1;
    if (!music.ticksFromFrameClock)
        music.timer.install(player);
}

Routine fadeMusicOut(Display& d, ModuleImage& module)
{
    // Without a global-volume byte in the image there is nothing to lower.
    if (module.block.size() <= GlobalVolumeOffset)
        co_return;
    std::uint8_t& volume = module.block[GlobalVolumeOffset];
    while (volume > 0) {
        co_await waitFrames(d, FadeDelayFrames); // the intro's wait between two steps
        --volume;
    }
}

void stopMusic(MusicControl& music)
{
    // After a finished fade the card still holds sound mixed before the volume
    // reached 0. Let it play out, and a buffer's length of the silence after
    // it, so the fade is heard to its end instead of being cut.
    MusicPlayer& player = music.player;
    if (!music.ticksFromFrameClock && music.deviceType != NoDevice && player.moduleVolume() == 0) {
        using Clock = std::chrono::steady_clock;
        const auto giveUp = Clock::now() + std::chrono::milliseconds(400);
        // No frame is waited for here: the ticks that fall due run in these
        // waits. The next tick renders at the volume of 0.
        const std::uint64_t ticks = music.timer.ticks();
        while (music.timer.ticks() == ticks && Clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            music.timer.runDueTick();
        }
        const std::uint64_t heard = player.framesRendered() + player.leadFrames();
        while (player.framesPlayed() < heard && Clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            music.timer.runDueTick();
        }
    }
    // The timer goes first, so no poll reaches a stopped player.
    music.timer.remove();
    music.player.ExternalPoll = 0;
    music.player.playerStop();
}

} // namespace retrace
