#pragma once
// The sound card on the virtual clock: an AudioOutput that plays in step with
// the frame boundaries of a headless run. At each boundary it advances music
// time by one frame, runs the timer ticks that fall due in it, and hands on
// exactly the samples the card would have played in that frame.
#include <cstdint>
#include <vector>

#include "display/frame_clock.h"
#include "music/audio_output.h"

namespace retrace {

class MusicPlayer;

// Takes the sound of each frame, e.g. a WAV writer or a video muxer.
class FrameAudioListener {
public:
    virtual ~FrameAudioListener() = default;
    // `samples` holds `frames` interleaved frames in `format`, the sound
    // played from the previous boundary up to `boundary`.
    virtual void onFrameAudio(std::uint64_t boundary, const std::int16_t* samples, std::size_t frames,
                              const AudioFormat& format) = 0;
};

class FrameAudioRenderer final : public AudioOutput, public FrameSink {
public:
    static constexpr int DeviceRate = 48'000; // the device's own rate

    explicit FrameAudioRenderer(FrameAudioListener& listener) : listener_(listener) {}

    // The player whose ticks run at the boundaries.
    void attach(MusicPlayer& player) { player_ = &player; }

    AudioFormat open(int channels, int rate) override;
    void start(SampleRing& ring) override;
    void stop() override { ring_ = nullptr; }
    void close() override {}
    std::uint32_t periodFrames() const override { return 0; } // drained sample by sample

    void onFrameBoundary(std::uint64_t boundary, const DisplayState& shown) override;

    std::uint64_t ticks() const { return ticks_; }
    std::uint64_t framesPlayed() const { return played_; }
    std::uint64_t underruns() const { return underruns_; }

private:
    void play(std::uint64_t untilFrame);

    FrameAudioListener& listener_;
    MusicPlayer* player_ = nullptr;
    SampleRing* ring_ = nullptr;
    AudioFormat format_{};
    std::uint64_t frames_ = 0;   // boundaries since output started
    std::uint64_t ticks_ = 0;    // timer ticks run since output started
    std::uint64_t played_ = 0;   // sample frames played since output started
    std::uint64_t underruns_ = 0;
    std::vector<std::int16_t> frame_;
};

} // namespace retrace
