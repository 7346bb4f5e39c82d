// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/sdl_audio.h"

#include <SDL.h>
#if defined(RETRACE_HAVE_ALSA)
#include <alsa/asoundlib.h>
#endif

#include <cstdio>

namespace retrace {

namespace {

// 2048 frames: about 43 ms at 48 kHz, the size SDL is asked to take at once.
// The music is rendered ahead by this much and a few timer ticks more; a
// longer period wakes the audio thread less often.
constexpr Uint16 DevicePeriodFrames = 2048;
constexpr int FallbackRate = 48'000;

#if defined(RETRACE_HAVE_ALSA)
// ALSA's library writes every step of a failed device lookup to stderr (eight
// lines for each open on a machine without a sound card). SDL loads the same
// library, so this handler quiets it for SDL too; SDL's own error says why.
void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
#endif

class SdlAudioOutput final : public AudioOutput {
public:
    ~SdlAudioOutput() override
    {
        close();
        if (subsystemUp_)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    AudioFormat open(int channels, int rate) override
    {
        close();
        // The intro asks for one card after another; without a sound output
        // none of them opens, and asking again only repeats the failure.
        if (unavailable_)
            return {};
        if (!subsystemUp_) {
#if defined(RETRACE_HAVE_ALSA)
            snd_lib_error_set_handler(&ignoreAlsaMessage);
#endif
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
                return failed();
            subsystemUp_ = true;
        }
        SDL_AudioSpec want{};
        want.freq = rate;
        if (rate == 0) {
            // The device's own rate, where SDL can tell it.
            SDL_AudioSpec native{};
            want.freq = SDL_GetDefaultAudioInfo(nullptr, &native, 0) == 0 && native.freq > 0 ? native.freq : FallbackRate;
        }
        want.format = AUDIO_S16SYS;
        want.channels = Uint8(channels);
        want.samples = DevicePeriodFrames;
        want.callback = &SdlAudioOutput::feed;
        want.userdata = this;
        SDL_AudioSpec got{};
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &got, rate == 0 ? SDL_AUDIO_ALLOW_FREQUENCY_CHANGE : 0);
        if (device_ == 0)
            return failed();
        channels_ = got.channels;
        period_ = got.samples;
        return {got.channels, got.freq};
    }

    void start(SampleRing& ring) override
    {
        if (device_ == 0)
            return;
        SDL_LockAudioDevice(device_);
        ring_ = &ring;
        SDL_UnlockAudioDevice(device_);
        SDL_PauseAudioDevice(device_, 0);
    }

    void stop() override
    {
        if (device_ == 0)
            return;
        SDL_PauseAudioDevice(device_, 1);
        SDL_LockAudioDevice(device_); // waits out a callback in progress
        ring_ = nullptr;
        SDL_UnlockAudioDevice(device_);
    }

    void close() override
    {
        if (device_ != 0)
            SDL_CloseAudioDevice(device_);
        device_ = 0;
        ring_ = nullptr;
    }

    std::uint32_t periodFrames() const override { return period_; }

private:
    AudioFormat failed()
    {
        unavailable_ = true;
        std::fprintf(stderr, "retrace: no sound output (%s); the show runs silent\n", SDL_GetError());
        return {};
    }

    // SDL's audio thread: copies from the ring, nothing else.
    static void SDLCALL feed(void* self, Uint8* stream, int len)
    {
        auto& out = *static_cast<SdlAudioOutput*>(self);
        const std::size_t frames = std::size_t(len) / (sizeof(std::int16_t) * std::size_t(out.channels_));
        auto* samples = reinterpret_cast<std::int16_t*>(stream);
        if (out.ring_)
            out.ring_->drain(samples, frames);
        else
            SDL_memset(stream, 0, std::size_t(len));
    }

    SDL_AudioDeviceID device_ = 0;
    SampleRing* ring_ = nullptr;
    int channels_ = 2;
    std::uint32_t period_ = DevicePeriodFrames;
    bool subsystemUp_ = false;
    bool unavailable_ = false;
};

} // namespace

std::unique_ptr<AudioOutput> makeSdlAudioOutput()
{
    return std::make_unique<SdlAudioOutput>();
}

} // namespace retrace
