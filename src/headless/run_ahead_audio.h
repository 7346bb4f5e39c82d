// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The sound card of a run that starts at a later boundary. The run is first
// played ahead on the virtual clock, as fast as it goes: the card keeps the
// frame clock's time, as it does in a capture, taking each frame's samples
// and the timer's ticks between them, and the sound goes nowhere. Then the
// device plays on from exactly there and the music timer takes the ticks
// over in real time, so the music from that boundary on is what a run from
// the start plays there.
#include <cstdint>

#include "display/frame_clock.h"
#include "music/audio_output.h"
#include "headless/frame_audio.h"
#include "music/music_timer.h"

namespace retrace {

struct MusicControl;

class RunAheadAudio final : public AudioOutput, public FrameSink {
public:
    // `device` is the output the music plays through once the run goes
    // live; it answers the player's detection from the start. Like any
    // output, this one must outlive the music control it plays for.
    explicit RunAheadAudio(AudioOutput& device) : device_(device) {}

    // Becomes `music`'s output, its ticks taken on the frame clock until the
    // run goes live.
    void attach(MusicControl& music);

    AudioFormat open(int channels, int rate) override;
    void start(SampleRing& ring) override;
    void stop() override;
    void close() override { device_.close(); }
    std::uint32_t periodFrames() const override { return device_.periodFrames(); }

    // A boundary of the run played ahead.
    void onFrameBoundary(std::uint64_t boundary, const DisplayState& shown) override;

    // The run goes on in real time from the last boundary played ahead,
    // which falls at `now`: the device starts on the samples after it and
    // the timer's next tick falls due where it falls on the frame clock.
    void goLive(MusicTimer::Clock::time_point now = MusicTimer::Clock::now());
    bool live() const { return live_; }

    const FrameAudioPace& pace() const { return pace_; }

private:
    AudioOutput& device_;
    MusicControl* music_ = nullptr;
    AudioFormat format_{};
    SampleRing* ring_ = nullptr;
    FrameAudioPace pace_;
    bool live_ = false;
};

} // namespace retrace
