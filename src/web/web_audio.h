// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The sound card of the browser: the page's AudioContext, played by an
// AudioWorklet. Static hosts give no shared memory between the page and the
// audio thread, so at each wake the samples the card would have taken by
// then are posted to the worklet through its message port, and the worklet
// keeps its own short queue. The card's play position is the AudioContext's
// own clock, which stops while the page is hidden.
#include <cstdint>
#include <vector>

#include "music/audio_output.h"

namespace retrace {

class WebAudioOutput final : public AudioOutput {
public:
    // `deviceRate`: the AudioContext's rate; 0 when the page has none, and
    // then no card is found and the show runs silent.
    explicit WebAudioOutput(int deviceRate);

    // Opens at the device's own rate only (the rate 0 asks for): the page
    // does not resample.
    AudioFormat open(int channels, int rate) override;
    void start(SampleRing& ring) override;
    // Posts what the ring still holds, so the last of the sound plays out.
    void stop() override;
    void close() override {}
    std::uint32_t periodFrames() const override { return period_; }

    // Posts the samples due by now: the worklet then holds a period's worth
    // beyond the play position.
    void pump();

private:
    void post(std::size_t frames);

    int deviceRate_;
    std::uint32_t period_;
    AudioFormat format_{};
    SampleRing* ring_ = nullptr;
    double startClock_ = 0;    // the device's frame count when output started
    std::uint64_t posted_ = 0; // frames posted since then
    std::vector<std::int16_t> buffer_;
};

} // namespace retrace
