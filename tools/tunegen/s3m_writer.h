// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A writer for the published S3M module format, as far as
// our own tune needs it: 8-bit unsigned PCM samples, packed patterns of 64
// rows, an order list, default panning. It knows nothing about music; it
// lays out what it is given.
#include <cstdint>
#include <string>
#include <vector>

#include "music/s3m_layout.h"

namespace retrace::tools {

inline constexpr int S3mRows = s3m::RowsPerPattern;
inline constexpr int S3mMaxChannels = int(s3m::MaxChannels);

// Note bytes of a pattern cell.
inline constexpr std::uint8_t S3mNoNote = s3m::NoNote;
inline constexpr std::uint8_t S3mNoteCut = s3m::NoteCut; // "^^"
// A note as the format stores it: octave in the high nibble, semitone (C = 0)
// in the low nibble. Octave 4 is middle C's octave; C-4 plays the sample at
// its C2Spd rate.
constexpr std::uint8_t s3mNote(int octave, int semitone) { return std::uint8_t(octave << 4 | semitone); }

struct S3mCell {
    std::uint8_t note = S3mNoNote;
    std::uint8_t instrument = 0; // 1-based; 0 = none
    int volume = -1;             // 0..64; -1 = empty volume column
    char command = 0;            // 'A'..'Z'; 0 = none
    std::uint8_t info = 0;

    bool empty() const { return note == S3mNoNote && instrument == 0 && volume < 0 && command == 0; }
};

struct S3mPattern {
    // rows[row][channel]; every pattern has S3mRows rows.
    std::vector<std::vector<S3mCell>> rows;
};

struct S3mSample {
    std::string name;              // up to 27 characters
    std::vector<std::int8_t> data; // signed PCM; written unsigned
    bool loop = false;
    std::uint32_t loopStart = 0;
    std::uint32_t loopEnd = 0;     // one past the last looped sample
    int volume = 64;               // default volume 0..64
    std::uint32_t c2spd = 8363;    // playback rate of C-4
};

struct S3mModule {
    std::string title;        // up to 27 characters
    int globalVolume = 64;    // header 0x30
    int initialSpeed = 6;     // ticks per row, header 0x31
    int initialTempo = 125;   // BPM, header 0x32
    int masterVolume = 48;    // header 0x33 bits 0..6 (mixing amplification)
    bool stereo = true;       // header 0x33 bit 7
    std::vector<int> pans;    // one per channel, 0 (left) .. 15 (right); its size is the channel count
    std::vector<std::uint8_t> orders; // pattern numbers, in playing order
    std::vector<S3mSample> samples;
    std::vector<S3mPattern> patterns;
};

// The whole file, byte for byte. Throws std::invalid_argument on a module the
// format cannot hold (too many channels, a sample over 64000 bytes, ...).
std::vector<std::uint8_t> writeS3m(const S3mModule& module);

} // namespace retrace::tools
