// SPDX-License-Identifier: GPL-2.0-or-later
// retrace-music-soak: plays the music through SDL's audio device for a whole
// show's length in real time, fades it as the intro does, and reports what
// the card went through. Run with SDL_AUDIODRIVER=dummy on a machine without
// sound.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <SDL.h>

#include "music/music_control.h"
#include "music_tune.h"
#include "platform/sdl_audio.h"

namespace {

// Frame boundaries at the adapter's rate, by sleeping; the soak draws
// nothing. As in the window, each wake runs the music timer's due tick.
class SleepingClock final : public retrace::FrameClock {
public:
    explicit SleepingClock(retrace::MusicTimer& timer) : timer_(timer) {}

    void waitFrame(const retrace::DisplayState&) override
    {
        ++boundaries_;
        next_ += std::chrono::nanoseconds(std::int64_t(1e9 / retrace::FrameRateHz));
        std::this_thread::sleep_until(next_);
        timer_.runDueTick();
    }
    bool inVerticalRetrace() override { return false; }
    std::uint64_t boundaries() const { return boundaries_; }

private:
    retrace::MusicTimer& timer_;
    std::chrono::steady_clock::time_point next_ = std::chrono::steady_clock::now();
    std::uint64_t boundaries_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 90.0;
    const char* directory = argc > 2 ? argv[2] : ".";

    auto output = retrace::makeSdlAudioOutput();
    retrace::MusicControl music;
    music.output = output.get();
    const auto found = retrace::detectMusicDevice(music);
    retrace::ModuleImage module = retrace::bench::loadBenchTune(directory);

    auto display = std::make_unique<retrace::Display>();
    SleepingClock clock(music.timer);
    const auto begun = std::chrono::steady_clock::now();
    retrace::startMusic(music, module);
    const int rate = music.player.format().rate;
    std::printf("driver %s, detect %04X, DeviceType %u, MixRate %u, opened %d ch at %d Hz, lead %zu frames\n",
                SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "(none)", found,
                music.player.Settings.DeviceType, music.player.Settings.MixRate, music.player.format().channels,
                music.player.format().rate, music.player.leadFrames());
    for (int n = int(seconds * retrace::FrameRateHz); n > 0; --n)
        clock.waitFrame(display->state);
    const auto fadeFrom = clock.boundaries();
    for (retrace::Routine fade = retrace::fadeMusicOut(*display, module); fade.advance();)
        clock.waitFrame(display->state);
    const auto fadeFrames = clock.boundaries() - fadeFrom;
    retrace::stopMusic(music);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();

    std::printf("card played %.2f s of sound\n", rate > 0 ? double(music.player.framesPlayed()) / rate : 0.0);
    std::printf("ran %.2f s, %llu timer ticks (%.2f a second), fade %llu frames, underruns %llu\n", took,
                (unsigned long long)music.timer.ticks(), double(music.timer.ticks()) / took, (unsigned long long)fadeFrames,
                (unsigned long long)music.player.underruns());
    return music.player.underruns() == 0 ? 0 : 1;
}
