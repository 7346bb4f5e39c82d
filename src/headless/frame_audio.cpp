// SPDX-License-Identifier: GPL-2.0-or-later
#include "headless/frame_audio.h"


#include "music/music_player.h"
#include "music/music_timer.h"

namespace retrace {

namespace {

// Sample frame at which timer tick `n` falls.
std::uint64_t sampleAtTick(std::uint64_t n, int rate)
{
    return n * std::uint64_t(MusicTimerDivisor) * std::uint64_t(rate) / std::uint64_t(TimerInputHz);
}

} // namespace

void FrameAudioPace::start(SampleRing& ring, AudioFormat format)
{
    ring_ = &ring;
    format_ = format;
    frames_ = 0;
    ticks_ = 0;
    played_ = 0;
    underruns_ = 0;
    frame_.assign(std::size_t(sampleAtBoundary(1, format_.rate) + 1) * std::size_t(format_.channels), 0);
}

void FrameAudioPace::play(std::uint64_t untilFrame)
{
    const std::size_t channels = std::size_t(format_.channels);
    const std::size_t have = frame_.size() / channels;
    std::size_t done = std::size_t(played_ - sampleAtBoundary(frames_ - 1, format_.rate));
    const std::size_t count = std::size_t(untilFrame - played_);
    if (done + count > have)
        frame_.resize((done + count) * channels);
    ring_->drain(frame_.data() + done * channels, count);
    played_ = untilFrame;
}

std::size_t FrameAudioPace::step(MusicPlayer* player)
{
    if (!ring_)
        return 0;
    ++frames_;
    const std::uint64_t frameEnd = sampleAtBoundary(frames_, format_.rate);
    const std::uint64_t frameStart = played_;
    // The ticks of this frame, each one between the samples played before it
    // and those played after.
    for (std::uint64_t at = sampleAtTick(ticks_ + 1, format_.rate); at <= frameEnd;
         at = sampleAtTick(ticks_ + 1, format_.rate)) {
        play(at);
        ++ticks_;
        if (player)
            musicTimerTick(*player);
    }
    play(frameEnd);
    underruns_ = ring_->underruns();
    return std::size_t(frameEnd - frameStart);
}

std::chrono::nanoseconds FrameAudioPace::untilNextTick() const
{
    // (ticks + 1) timer periods less `frames` frame periods, worked out
    // exactly over the product of the two clocks and rounded up to the
    // nanosecond. The next tick always falls after the last boundary.
    using Wide = __int128;
    const Wide scale = Wide(TimerInputHz) * FrameRateNumerator;
    const Wide scaled = (Wide(ticks_ + 1) * MusicTimerDivisor * FrameRateNumerator -
                         Wide(frames_) * FrameRateDenominator * TimerInputHz) *
                        1'000'000'000;
    return std::chrono::nanoseconds(scaled <= 0 ? 0 : std::int64_t((scaled + scale - 1) / scale));
}

AudioFormat FrameAudioRenderer::open(int channels, int rate)
{
    if (channels < 1 || channels > 2 || rate < 0)
        return {};
    // Only the Ultrasound is opened at the device's own rate (rate 0); the
    // Sound Blasters ask for their mix rate, and the first one answers a
    // request for stereo in mono. All of them are heard at the device's rate.
    const bool ultrasound = card_ == GravisUltrasound;
    if (ultrasound != (rate == 0))
        return {};
    format_ = {card_ == SoundBlaster ? 1 : channels, DeviceRate};
    return format_;
}

void FrameAudioRenderer::onFrameBoundary(std::uint64_t boundary, const DisplayState&)
{
    if (!pace_.started())
        return;
    const std::size_t count = pace_.step(player_);
    const std::int16_t* samples = pace_.samples();
    if (format_.channels == 1) {
        stereo_.resize(2 * count);
        for (std::size_t i = 0; i < count; ++i)
            stereo_[2 * i] = stereo_[2 * i + 1] = samples[i];
        samples = stereo_.data();
    }
    listener_.onFrameAudio(boundary, samples, count, AudioFormat{2, format_.rate});
}

} // namespace retrace
