// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// S3M modules made to cost a pattern walk as much as they can, and a large
// ordinary one, for the tests and the benchmarks of the player's preparation.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "music/music_control.h"
#include "music/s3m_layout.h"

namespace retrace::testing {

// The module as the shell loads it: the file at the start of a block one to
// sixteen bytes larger.
inline ModuleImage imageOf(const std::vector<std::uint8_t>& file)
{
    ModuleImage image;
    image.block.assign((file.size() / 16 + 1) * 16, 0);
    std::copy(file.begin(), file.end(), image.block.begin());
    image.fileSize = file.size();
    return image;
}

enum class CraftedKind {
    // 65,535 pattern pointers, all naming one pattern whose packed data never
    // ends a row and runs to the end of the file.
    ManyPointersToOnePattern,
    // One pattern on the last paragraph a pointer reaches (the file's last,
    // for files up to 1 MiB), its packed length 65,535 reaching past the end.
    LengthPastTheEnd,
    // 254 distinct patterns, a paragraph apart, none of which ends a row; each
    // claims 65,535 bytes. The most walking the format allows.
    PatternsThatNeverEndARow,
    // A well-formed module: 99 full patterns with a tempo command every eight
    // rows, and samples of 64,000 bytes to the size asked for.
    Ordinary,
};

inline const char* craftedName(CraftedKind kind)
{
    switch (kind) {
    case CraftedKind::ManyPointersToOnePattern:
        return "ManyPointersToOnePattern";
    case CraftedKind::LengthPastTheEnd:
        return "LengthPastTheEnd";
    case CraftedKind::PatternsThatNeverEndARow:
        return "PatternsThatNeverEndARow";
    case CraftedKind::Ordinary:
        return "Ordinary";
    }
    return "?";
}

struct CraftedModule {
    std::vector<std::uint8_t> bytes;
    // Where each tempo command of the patterns sits (its command byte): the
    // bytes a card-2 preparation must clear, each with the parameter after it.
    std::vector<std::size_t> tempoCommands;
};

namespace crafted {

inline void put16(std::vector<std::uint8_t>& b, std::size_t at, std::size_t v)
{
    b[at] = std::uint8_t(v & 0xFF);
    b[at + 1] = std::uint8_t(v >> 8 & 0xFF);
}

inline std::size_t alignUp(std::size_t at) { return (at + s3m::ParagraphBytes - 1) / s3m::ParagraphBytes * s3m::ParagraphBytes; }

// The header with its counts; the order list plays pattern 0.
inline void writeHeader(std::vector<std::uint8_t>& b, std::size_t orders, std::size_t instruments, std::size_t patterns)
{
    using namespace s3m;
    std::memcpy(b.data() + TitleOffset, "crafted", 7);
    b[MarkerOffset] = Marker;
    b[TypeOffset] = ModuleType;
    put16(b, OrderCountOffset, orders);
    put16(b, InstrumentCountOffset, instruments);
    put16(b, PatternCountOffset, patterns);
    put16(b, TrackerVersionOffset, 0x1320);
    put16(b, SampleFormatOffset, UnsignedSamples);
    std::memcpy(b.data() + SignatureOffset, "SCRM", SignatureBytes);
    b[s3m::GlobalVolumeOffset] = 48;
    b[InitialSpeedOffset] = 6;
    b[InitialTempoOffset] = 150;
    b[MasterVolumeOffset] = StereoBit | 48;
    for (std::size_t c = 0; c < MaxChannels; ++c)
        b[ChannelSettingsOffset + c] = c < 16 ? std::uint8_t(c) : UnusedChannel;
    for (std::size_t o = 0; o < orders; ++o)
        b[OrderListOffset + o] = std::uint8_t(o < orders - 1 ? o : OrderEnd);
}

} // namespace crafted

// A module of `kind`, `size` bytes long (at least about 200 KB).
inline CraftedModule craftedModule(CraftedKind kind, std::size_t size)
{
    using namespace s3m;
    using crafted::alignUp;
    using crafted::put16;
    CraftedModule m;
    std::vector<std::uint8_t>& b = m.bytes;
    b.assign(size, 0);
    // An entry for channel 1 with nothing after it: a walk's smallest step,
    // and never the end of a row.
    constexpr std::uint8_t EmptyEntry = 0x01;
    constexpr std::size_t LastReachable = 0xFFFF * ParagraphBytes;

    switch (kind) {
    case CraftedKind::ManyPointersToOnePattern: {
        constexpr std::size_t Patterns = 0xFFFF;
        crafted::writeHeader(b, 2, 0, Patterns);
        const std::size_t pointers = patternPointersOffset(2, 0);
        const std::size_t pattern = alignUp(pointers + 2 * Patterns);
        for (std::size_t p = 0; p < Patterns; ++p)
            put16(b, pointers + 2 * p, pattern / ParagraphBytes);
        put16(b, pattern, 0xFFFF);
        std::fill(b.begin() + std::ptrdiff_t(pattern + PackedLengthBytes), b.end(), EmptyEntry);
        // One tempo command early in it, which the walk reaches.
        b[pattern + 2] = CommandFollows | 1;
        b[pattern + 3] = TempoCommand;
        b[pattern + 4] = 99;
        m.tempoCommands.push_back(pattern + 3);
        break;
    }
    case CraftedKind::LengthPastTheEnd: {
        crafted::writeHeader(b, 2, 0, 1);
        const std::size_t pattern = std::min((size - PackedLengthBytes - 1) / ParagraphBytes * ParagraphBytes, LastReachable);
        put16(b, patternPointersOffset(2, 0), pattern / ParagraphBytes);
        put16(b, pattern, 0xFFFF);
        std::fill(b.begin() + std::ptrdiff_t(pattern + PackedLengthBytes), b.end(), EmptyEntry);
        break;
    }
    case CraftedKind::PatternsThatNeverEndARow: {
        constexpr std::size_t Patterns = PlayablePatterns;
        crafted::writeHeader(b, 2, 0, Patterns);
        const std::size_t pointers = patternPointersOffset(2, 0);
        const std::size_t first = alignUp(pointers + 2 * Patterns);
        std::fill(b.begin() + std::ptrdiff_t(first), b.end(), EmptyEntry);
        for (std::size_t p = 0; p < Patterns; ++p) {
            put16(b, pointers + 2 * p, first / ParagraphBytes + p);
            put16(b, first + p * ParagraphBytes, 0xFFFF);
        }
        break;
    }
    case CraftedKind::Ordinary: {
        constexpr std::size_t Patterns = 99;
        constexpr std::size_t Channels = 16;
        constexpr std::size_t SampleBytes = MaxSampleFrames;
        const std::size_t patternBytes = PackedLengthBytes + RowsPerPattern * (Channels * MaxEntryBytes + 1);
        // The patterns take about 615 KB; samples fill the rest.
        const std::size_t room = size - std::min(size, Patterns * alignUp(patternBytes) + 64 * 1024);
        const std::size_t instruments = std::max<std::size_t>(1, room / (SampleBytes + InstrumentBytes + 2));
        const std::size_t orders = Patterns + 1; // every pattern, then the end
        crafted::writeHeader(b, orders, instruments, Patterns);
        const std::size_t instrumentPointers = instrumentPointersOffset(orders);
        const std::size_t patternPointers = patternPointersOffset(orders, instruments);
        std::size_t at = alignUp(patternPointers + 2 * Patterns);
        std::vector<std::size_t> instrumentAt;
        for (std::size_t i = 0; i < instruments; ++i, at += InstrumentBytes) {
            put16(b, instrumentPointers + 2 * i, at / ParagraphBytes);
            instrumentAt.push_back(at);
            b[at + InstrumentTypeOffset] = SampleInstrument;
            put16(b, at + SampleLengthOffset, SampleBytes);
            b[at + SampleVolumeOffset] = 64;
            put16(b, at + C2SpeedOffset, 8363);
            std::memcpy(b.data() + at + InstrumentSignatureOffset, "SCRS", 4);
        }
        for (std::size_t p = 0; p < Patterns; ++p) {
            at = alignUp(at);
            put16(b, patternPointers + 2 * p, at / ParagraphBytes);
            put16(b, at, patternBytes);
            std::size_t w = at + PackedLengthBytes;
            for (int row = 0; row < RowsPerPattern; ++row) {
                for (std::size_t c = 0; c < Channels; ++c) {
                    b[w++] = std::uint8_t(c | NoteAndInstrumentFollow | VolumeFollows | CommandFollows);
                    b[w++] = std::uint8_t(0x40 + row % 12);               // a note in octave 4
                    b[w++] = std::uint8_t(1 + (p + c) % instruments);     // an instrument
                    b[w++] = std::uint8_t(row % 65);                      // a volume
                    const bool tempo = row % 8 == int(c % 8);
                    if (tempo)
                        m.tempoCommands.push_back(w);
                    b[w++] = tempo ? TempoCommand : commandNumber('D'); // or a volume slide
                    b[w++] = tempo ? std::uint8_t(60 + row + p) : std::uint8_t(0x01);
                }
                b[w++] = EndOfRow;
            }
            at = w;
        }
        for (std::size_t i = 0; i < instruments; ++i) {
            at = alignUp(at);
            // A sample the size asked for has no room for is cut short, or empty.
            const std::size_t length = std::min(SampleBytes, size - std::min(size, at));
            put16(b, instrumentAt[i] + SampleLengthOffset, length);
            put16(b, instrumentAt[i] + SamplePointerLowOffset, (at / ParagraphBytes) & 0xFFFF);
            b[instrumentAt[i] + SamplePointerHighOffset] = std::uint8_t(at / ParagraphBytes >> 16);
            for (std::size_t s = 0; s < length; ++s)
                b[at + s] = (s / 40) % 2 ? 188 : 68; // a square wave, unsigned
            at += length;
        }
        break;
    }
    }
    return m;
}

} // namespace retrace::testing
