// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The S3M module format's layout, as far as the player, the tune generator and
// the tests use it. Numbers in the file are little-endian; a parapointer is a
// 16-bit offset in 16-byte paragraphs from the start of the file.
#include <cstddef>
#include <cstdint>

namespace retrace::s3m {

constexpr std::size_t ParagraphBytes = 16;

// ---- The file header, 0x60 bytes ----
constexpr std::size_t TitleOffset = 0x00; // 28 bytes, zero-padded
constexpr std::size_t TitleBytes = 28;
constexpr std::size_t MarkerOffset = 0x1C; // 0x1A
constexpr std::uint8_t Marker = 0x1A;
constexpr std::size_t TypeOffset = 0x1D;
constexpr std::uint8_t ModuleType = 16;
constexpr std::size_t OrderCountOffset = 0x20;      // 16-bit: bytes in the order list
constexpr std::size_t InstrumentCountOffset = 0x22; // 16-bit: instrument parapointers
constexpr std::size_t PatternCountOffset = 0x24;    // 16-bit: pattern parapointers
constexpr std::size_t FlagsOffset = 0x26;
constexpr std::size_t TrackerVersionOffset = 0x28;
constexpr std::size_t SampleFormatOffset = 0x2A; // 1 signed, 2 unsigned samples
constexpr std::uint16_t UnsignedSamples = 2;
constexpr std::size_t SignatureOffset = 0x2C; // "SCRM"
constexpr std::size_t SignatureBytes = 4;
constexpr std::size_t GlobalVolumeOffset = 0x30; // 0..64, 64 full loudness
constexpr std::size_t InitialSpeedOffset = 0x31; // ticks a row
constexpr std::size_t InitialTempoOffset = 0x32; // at tempo T a tick lasts 2.5 / T seconds
constexpr std::size_t MasterVolumeOffset = 0x33; // bits 0..6 amplification, bit 7 stereo
constexpr std::uint8_t StereoBit = 0x80;
constexpr std::size_t ClickRemovalOffset = 0x34;
constexpr std::size_t DefaultPanOffset = 0x35; // 252: a table of channel pans follows the pointers
constexpr std::uint8_t DefaultPanFollows = 252;
constexpr std::size_t SpecialOffset = 0x3E;
constexpr std::size_t ChannelSettingsOffset = 0x40; // one byte for each of 32 channels
constexpr std::uint8_t UnusedChannel = 255;
constexpr std::size_t MaxChannels = 32;
constexpr std::size_t HeaderBytes = 0x60;

// After the header: the order list, then the instruments' parapointers, then
// the patterns'.
constexpr std::size_t OrderListOffset = HeaderBytes;
constexpr std::uint8_t OrderSkip = 254; // "+++"
constexpr std::uint8_t OrderEnd = 255;
// An order is one byte and its two highest values are markers, so no order
// can name a pattern from 254 on, however many parapointers the header counts.
constexpr std::size_t PlayablePatterns = OrderSkip;

constexpr std::size_t instrumentPointersOffset(std::size_t orders) { return OrderListOffset + orders; }
constexpr std::size_t patternPointersOffset(std::size_t orders, std::size_t instruments)
{
    return OrderListOffset + orders + 2 * instruments;
}

// ---- An instrument header, 0x50 bytes ----
constexpr std::size_t InstrumentBytes = 0x50;
constexpr std::size_t InstrumentTypeOffset = 0x00; // 1: a sample
constexpr std::uint8_t SampleInstrument = 1;
constexpr std::size_t InstrumentFileNameOffset = 0x01; // 12 bytes
constexpr std::size_t SamplePointerHighOffset = 0x0D;  // 24-bit parapointer: this byte on top of
constexpr std::size_t SamplePointerLowOffset = 0x0E;   // this 16-bit word
constexpr std::size_t SampleLengthOffset = 0x10;       // 32-bit, in samples
constexpr std::size_t LoopStartOffset = 0x14;
constexpr std::size_t LoopEndOffset = 0x18;           // one past the last looped sample
constexpr std::size_t SampleVolumeOffset = 0x1C;
constexpr std::size_t SampleFlagsOffset = 0x1F;       // bit 0: looped
constexpr std::uint8_t LoopedSample = 1;
constexpr std::size_t C2SpeedOffset = 0x20;           // 32-bit: the rate that plays C-4
constexpr std::size_t InstrumentNameOffset = 0x30;    // 28 bytes, zero-padded
constexpr std::size_t InstrumentNameBytes = 28;
// The format's longest sample.
constexpr std::size_t MaxSampleFrames = 64'000;
constexpr std::size_t InstrumentSignatureOffset = 0x4C; // "SCRS"

// The largest file the format can address. Patterns and instrument headers
// are reached by 16-bit parapointers, within the first MiB; sample data by a
// 24-bit one, so the last sample starts at most (2^24 - 1) paragraphs in, and
// it holds at most 64,000 frames (its length field is wider), counted here at
// the widest, 16-bit stereo. The format addresses nothing further, so a
// larger file is no module.
constexpr std::uint64_t MaxModuleBytes =
    ((std::uint64_t(1) << 24) - 1) * ParagraphBytes + MaxSampleFrames * 2 * 2; // 268,691,440

// ---- A packed pattern ----
// A 16-bit length, which counts itself, then 64 rows. Each row is entries
// ended by a 0 byte; an entry's first byte holds the channel and says which
// of note and instrument, volume, and command with its parameter follow it.
constexpr std::size_t PackedLengthBytes = 2;
constexpr int RowsPerPattern = 64;
constexpr std::uint8_t EndOfRow = 0;
constexpr std::uint8_t ChannelMask = 0x1F;
constexpr std::uint8_t NoteAndInstrumentFollow = 0x20; // 2 bytes
constexpr std::uint8_t VolumeFollows = 0x40;           // 1 byte
constexpr std::uint8_t CommandFollows = 0x80;          // 2 bytes: command, parameter
constexpr std::size_t MaxEntryBytes = 6;
// The largest pattern a tracker writes: every channel's entry full on every row.
constexpr std::size_t MaxPackedPatternBytes =
    PackedLengthBytes + RowsPerPattern * (MaxChannels * MaxEntryBytes + 1); // 12,354

// Commands are letters, A stored as 1.
constexpr std::uint8_t commandNumber(char letter) { return std::uint8_t(letter - 'A' + 1); }
constexpr std::uint8_t TempoCommand = commandNumber('T');

// Note bytes: octave in the high nibble, semitone in the low.
constexpr std::uint8_t NoNote = 255;
constexpr std::uint8_t NoteCut = 254;

} // namespace retrace::s3m
