// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Writes the sound of a headless run to a 16-bit PCM WAV file, frame by frame.
#include <cstdint>
#include <cstdio>

#include "headless/frame_audio.h"

namespace retrace {

class WavWriter final : public FrameAudioListener {
public:
    // `file` stays the caller's; nothing is written until the first sound or
    // finish(). The format is taken from the first frame's sound; `fallback`
    // is written when no sound comes at all.
    // The sound of boundaries up to `after` is left out: the file begins at
    // that boundary's sample (0: at the start of the run).
    WavWriter(std::FILE* file, AudioFormat fallback, std::uint64_t after = 0)
        : file_(file), format_(fallback), after_(after)
    {
    }

    void onFrameAudio(std::uint64_t boundary, const std::int16_t* samples, std::size_t frames,
                      const AudioFormat& format) override;
    // Completes the header with the final sizes. False when a write failed.
    bool finish();

private:
    void writeHeader();

    std::FILE* file_;
    AudioFormat format_;
    std::uint64_t after_;
    bool headerWritten_ = false;
    bool failed_ = false;
    std::uint64_t dataBytes_ = 0;
};

} // namespace retrace
