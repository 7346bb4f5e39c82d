// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The sound card on the virtual clock: an AudioOutput that plays in step with
// the frame boundaries of a headless run. At each boundary it advances music
// time by one frame, runs the timer ticks that fall due in it, and hands on
// exactly the samples the card would have played in that frame.
//
// It answers the player's detection as the one card it stands for, so the
// intro finds that card as it would on a PC that has only it. Whatever the
// card, the sound is made at the device's own rate and handed on in stereo.
#include <chrono>
#include <cstdint>
#include <vector>

#include "display/frame_clock.h"
#include "music/audio_output.h"

namespace retrace {

class MusicPlayer;

// The sample frame at which frame boundary `n` falls at `rate` samples a
// second (the exact frame period is 800 * 449 dots of the 25.175 MHz clock),
// rounded down so nothing drifts.
constexpr std::uint64_t sampleAtBoundary(std::uint64_t n, int rate)
{
    return n * std::uint64_t(FrameRateDenominator) * std::uint64_t(rate) / std::uint64_t(FrameRateNumerator);
}

// Takes the sound of each frame, e.g. a WAV writer or a video muxer.
class FrameAudioListener {
public:
    virtual ~FrameAudioListener() = default;
    // `samples` holds `frames` interleaved stereo frames in `format`, the
    // sound played from the previous boundary up to `boundary`.
    virtual void onFrameAudio(std::uint64_t boundary, const std::int16_t* samples, std::size_t frames,
                              const AudioFormat& format) = 0;
};

// The card's play position on the frame clock. At each boundary the timer's
// ticks that fall due in the frame run between the samples played before them
// and those played after, and the card takes exactly the frame's samples. The
// capture's sound and a run played ahead to a later boundary both keep time
// this way.
class FrameAudioPace {
public:
    // Begins taking from `ring` in `format` (at least one channel and a rate).
    void start(SampleRing& ring, AudioFormat format);
    void stop() { ring_ = nullptr; }
    bool started() const { return ring_ != nullptr; }

    // One boundary more: the ticks due in its frame run on `player` (none
    // when null) and the frame's samples are taken. Returns how many sample
    // frames it took; samples() holds them, interleaved in the format.
    std::size_t step(MusicPlayer* player);
    const std::int16_t* samples() const { return frame_.data(); }

    std::uint64_t boundaries() const { return frames_; } // since the start
    std::uint64_t ticks() const { return ticks_; }       // run since the start
    std::uint64_t framesPlayed() const { return played_; }
    std::uint64_t underruns() const { return underruns_; } // as of the last step
    // How long after the last boundary stepped the next tick falls due.
    std::chrono::nanoseconds untilNextTick() const;

private:
    void play(std::uint64_t untilFrame);

    SampleRing* ring_ = nullptr;
    AudioFormat format_{};
    std::uint64_t frames_ = 0; // boundaries since the start
    std::uint64_t ticks_ = 0;  // timer ticks run since the start
    std::uint64_t played_ = 0; // sample frames taken since the start
    std::uint64_t underruns_ = 0;
    std::vector<std::int16_t> frame_;
};

class FrameAudioRenderer final : public AudioOutput, public FrameSink {
public:
    static constexpr int DeviceRate = 48'000; // the device's own rate

    // `card`: the device code of the card it stands for (2, 5 or 1).
    explicit FrameAudioRenderer(FrameAudioListener& listener, std::uint16_t card = 2)
        : listener_(listener), card_(card)
    {
    }

    // The player whose ticks run at the boundaries.
    void attach(MusicPlayer& player) { player_ = &player; }

    AudioFormat open(int channels, int rate) override;
    void start(SampleRing& ring) override { pace_.start(ring, format_); }
    void stop() override { pace_.stop(); }
    void close() override {}
    std::uint32_t periodFrames() const override { return 0; } // drained sample by sample

    void onFrameBoundary(std::uint64_t boundary, const DisplayState& shown) override;

    std::uint64_t ticks() const { return pace_.ticks(); }
    std::uint64_t framesPlayed() const { return pace_.framesPlayed(); }
    std::uint64_t underruns() const { return pace_.underruns(); }

private:
    FrameAudioListener& listener_;
    std::uint16_t card_;
    MusicPlayer* player_ = nullptr;
    AudioFormat format_{};
    FrameAudioPace pace_;
    std::vector<std::int16_t> stereo_; // a mono card's frame, both sides alike
};

} // namespace retrace
