// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The platform's sound output as the player sees it: the card it finds and
// programs. The window program hands in an SDL device, headless capture a
// renderer on the virtual clock, the tests a fake.
#include <cstdint>

#include "music/sample_ring.h"

namespace retrace {

struct AudioFormat {
    int channels = 0;
    int rate = 0; // samples a second; 0: nothing was opened
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Opens the output for `channels` interleaved 16-bit samples at `rate`
    // samples a second; `rate` 0 asks for the device's own rate. Returns what
    // was opened, with rate 0 when nothing could be.
    virtual AudioFormat open(int channels, int rate) = 0;
    // Begins playing what `ring` holds. The device takes its samples from the
    // ring and from nothing else until stop.
    virtual void start(SampleRing& ring) = 0;
    // No drain of the ring is running or will start once this returns.
    virtual void stop() = 0;
    virtual void close() = 0;
    // Frames the device takes from the ring at one time.
    virtual std::uint32_t periodFrames() const = 0;
};

} // namespace retrace
