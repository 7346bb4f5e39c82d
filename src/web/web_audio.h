// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The sound card of the browser: the page's AudioContext, played by an
// AudioWorklet. Static hosts give no shared memory between the page and the
// audio thread, so at each wake the samples the card would have taken by
// then are posted to the worklet through its message port, and the worklet
// keeps its own short queue. The card's play position is the AudioContext's
// own clock, which stops while the page is hidden; when that clock falls
// behind the show's (it stalls), the music skips ahead to the show.
//
// A browser may be slow to start the AudioContext, or never start it (one
// with no sound output to open). The show does not wait for it: until the
// context runs, the card takes its samples at the pace of the show's clock
// and drops them, so the music keeps its place in the show, and the sound
// joins there once the context runs.
#include <cstdint>
#include <vector>

#include "music/audio_output.h"

namespace retrace {

class WebClock;

class WebAudioOutput final : public AudioOutput {
public:
    // `deviceRate`: the AudioContext's rate; 0 when the page has none, and
    // then no card is found and the show runs silent.
    explicit WebAudioOutput(int deviceRate);

    // The show's clock, which paces the card while the AudioContext does not run.
    void followShow(const WebClock& clock) { show_ = &clock; }

    // Opens at the device's own rate only (the rate 0 asks for): the page
    // does not resample.
    AudioFormat open(int channels, int rate) override;
    void start(SampleRing& ring) override;
    // Posts what the ring still holds, so the last of the sound plays out.
    void stop() override;
    void close() override {}
    std::uint32_t periodFrames() const override { return period_; }

    // Takes the samples due by now. Once the AudioContext runs they are
    // posted, and the worklet then holds a period's worth beyond the play
    // position; before, they are dropped.
    void pump();

    // Show time at which the sound joined the show; negative until it has.
    double joinedAtMillis() const { return joinedAtMillis_; }
    // Times the music skipped ahead to a show its context had fallen behind.
    std::uint64_t resyncs() const { return resyncs_; }
    // Show time the card has taken the music up to, posted or dropped;
    // negative before the music started.
    double takenUpToMillis() const
    {
        return format_.rate > 0 && ring_ ? startMillis_ + double(taken_) * 1000.0 / format_.rate : -1;
    }

private:
    void post(std::size_t frames);
    void drop(std::size_t frames);
    double showMillis() const;

    int deviceRate_;
    std::uint32_t period_;
    AudioFormat format_{};
    SampleRing* ring_ = nullptr;
    const WebClock* show_ = nullptr;
    double startMillis_ = 0;     // show time when output started
    bool joined_ = false;        // the AudioContext has run since the start
    double deviceOffset_ = 0;    // the music's frame minus the context's at the same moment
    std::uint64_t taken_ = 0;    // frames taken since the start, posted or dropped
    std::uint64_t skip_ = 0;     // frames of the music still to pass over after a skip ahead
    std::uint64_t resyncs_ = 0;
    double joinedAtMillis_ = -1;
    std::vector<std::int16_t> buffer_;
};

} // namespace retrace
