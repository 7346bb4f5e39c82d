// SPDX-License-Identifier: GPL-2.0-or-later
#include "s3m_writer.h"

#include <algorithm>
#include <stdexcept>

namespace retrace::tools {
namespace {

using namespace s3m;

// Creator version word written to the header.
constexpr std::uint16_t TrackerVersion = 0x1320; // creator version 3.20, the format's reference
// Set in the pan byte of each used channel, with the pan 0..15 in the low bits.
constexpr std::uint8_t PanValid = 0x20;
// A module saved for a wavetable card notes where each sample sits in the
// card's memory (in 32-byte units) and keeps 16 channels click-free; players
// read the two as the mark of a module from the format's reference writer.
constexpr std::uint8_t UltraClickRemoval = 16;
constexpr std::uint32_t GusUnit = 32;

// Appends little-endian values to a growing buffer; put16At patches placeholders already written.
class ByteWriter {
public:
    std::vector<std::uint8_t> bytes;

    std::size_t size() const { return bytes.size(); }
    void u8(unsigned v) { bytes.push_back(std::uint8_t(v)); }
    void u16(unsigned v)
    {
        u8(v & 0xFF);
        u8(v >> 8 & 0xFF);
    }
    void u32(std::uint32_t v)
    {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    // Fixed-width field: longer text is cut, shorter text padded with zeros.
    void text(const std::string& s, std::size_t width)
    {
        for (std::size_t i = 0; i < width; ++i)
            u8(i < s.size() ? std::uint8_t(s[i]) : 0);
    }
    void tag(const char* four)
    {
        for (int i = 0; i < 4; ++i)
            u8(std::uint8_t(four[i]));
    }
    // Pads with zeros to the next 16-byte boundary and returns its parapointer.
    std::uint32_t alignToParagraph()
    {
        // At size 100 this pads to 112 and returns paragraph 7.
        while (bytes.size() % ParagraphBytes != 0)
            u8(0);
        return std::uint32_t(bytes.size() / ParagraphBytes);
    }
    void put16At(std::size_t at, unsigned v)
    {
        bytes[at] = std::uint8_t(v & 0xFF);
        bytes[at + 1] = std::uint8_t(v >> 8 & 0xFF);
    }
};

void check(bool ok, const std::string& what)
{
    if (!ok)
        throw std::invalid_argument("S3M: " + what);
}

// The 32 channel settings: 0..7 are the left channels L1..L8, 8..15 the right
// ones R1..R8; a channel goes to the side its pan leans to, while that side
// has slots left.
std::vector<std::uint8_t> channelSettings(const std::vector<int>& pans)
{
    std::vector<std::uint8_t> settings(S3mMaxChannels, UnusedChannel);
    int nextLeft = 0, nextRight = 8;
    for (std::size_t c = 0; c < pans.size(); ++c) {
        const bool wantLeft = pans[c] < 8;
        if ((wantLeft && nextLeft < 8) || nextRight >= 16)
            settings[c] = std::uint8_t(nextLeft++);
        else
            settings[c] = std::uint8_t(nextRight++);
    }
    return settings;
}

std::vector<std::uint8_t> packPattern(const S3mPattern& pattern, std::size_t channels)
{
    check(pattern.rows.size() == S3mRows, "a pattern needs 64 rows");
    ByteWriter w;
    w.u16(0); // packed length, filled in below
    for (const auto& row : pattern.rows) {
        check(row.size() == channels, "a pattern row needs one cell per channel");
        for (std::size_t c = 0; c < channels; ++c) {
            const S3mCell& cell = row[c];
            // Empty cells are left out entirely; each written cell starts with a byte holding its
            // channel number and flags for which fields follow.
            if (cell.empty())
                continue;
            const bool noteOrInstrument = cell.note != S3mNoNote || cell.instrument != 0;
            const bool volume = cell.volume >= 0;
            const bool command = cell.command != 0;
            check(!volume || cell.volume <= 64, "volume above 64");
            check(!command || (cell.command >= 'A' && cell.command <= 'Z'), "command is not a letter");
            w.u8(unsigned(c) | (noteOrInstrument ? NoteAndInstrumentFollow : 0u) | (volume ? VolumeFollows : 0u) |
                 (command ? CommandFollows : 0u));
            if (noteOrInstrument) {
                w.u8(cell.note);
                w.u8(cell.instrument);
            }
            if (volume)
                w.u8(unsigned(cell.volume));
            if (command) {
                w.u8(commandNumber(cell.command));
                w.u8(cell.info);
            }
        }
        w.u8(EndOfRow);
    }
    // The word counts itself: a pattern with no cells is 2 + 64 end-of-row bytes = 66.
    w.put16At(0, unsigned(w.size())); // the length counts the length word itself
    return w.bytes;
}

} // namespace

// Writes in this order: header, order list, instrument pointers, pattern pointers, pan table,
// instrument headers, packed patterns, sample data; pointers start as zeros and are patched once
// their block's paragraph is known, and the layout checks compare offsets with the s3m constants.
std::vector<std::uint8_t> writeS3m(const S3mModule& m)
{
    const std::size_t channels = m.pans.size();
    check(channels >= 1 && channels <= 16, "1 to 16 channels");
    // Fewer than 255 so that padding to an even length still stays at most 254.
    check(!m.orders.empty() && m.orders.size() < 255, "1 to 254 orders");
    check(m.samples.size() < 100 && m.patterns.size() < 100, "at most 99 samples and 99 patterns");
    for (auto o : m.orders)
        check(o < m.patterns.size(), "order names a missing pattern");
    for (const auto& s : m.samples) {
        check(!s.data.empty() && s.data.size() <= MaxSampleFrames, "sample " + s.name + " is empty or over 64000 bytes");
        check(!s.loop || (s.loopStart < s.loopEnd && s.loopEnd <= s.data.size()), "sample " + s.name + " loop outside the sample");
        check(s.c2spd > 0 && s.c2spd <= 65535, "sample " + s.name + " C2Spd outside 1..65535");
    }

    // The order list must have an even length; a trailing end marker pads it.
    std::vector<std::uint8_t> orders = m.orders;
    // Five orders become six, the last being OrderEnd.
    if (orders.size() % 2 != 0)
        orders.push_back(OrderEnd);

    ByteWriter w;
    w.text(m.title, TitleBytes);
    w.u8(Marker);
    w.u8(ModuleType);
    w.u16(0); // reserved
    check(w.size() == OrderCountOffset, "header layout");
    w.u16(unsigned(orders.size()));
    w.u16(unsigned(m.samples.size()));
    w.u16(unsigned(m.patterns.size()));
    w.u16(0); // flags
    w.u16(TrackerVersion);
    w.u16(UnsignedSamples);
    check(w.size() == SignatureOffset, "header layout");
    w.tag("SCRM");
    w.u8(unsigned(std::clamp(m.globalVolume, 0, 64)));
    w.u8(unsigned(m.initialSpeed));
    w.u8(unsigned(m.initialTempo));
    // Master volume keeps its low 7 bits; the top bit marks stereo.
    w.u8(unsigned(m.masterVolume & 0x7F) | (m.stereo ? StereoBit : 0u));
    w.u8(UltraClickRemoval);
    w.u8(DefaultPanFollows);
    while (w.size() < SpecialOffset)
        w.u8(0); // reserved
    w.u16(0); // special: none
    check(w.size() == ChannelSettingsOffset, "header layout");
    for (auto s : channelSettings(m.pans))
        w.u8(s);
    check(w.size() == HeaderBytes, "header layout");

    for (auto o : orders)
        w.u8(o);
    const std::size_t instrumentPointers = w.size();
    check(instrumentPointers == instrumentPointersOffset(orders.size()), "order list layout");
    for (std::size_t i = 0; i < m.samples.size(); ++i)
        w.u16(0);
    const std::size_t patternPointers = w.size();
    check(patternPointers == patternPointersOffset(orders.size(), m.samples.size()), "pointer layout");
    for (std::size_t i = 0; i < m.patterns.size(); ++i)
        w.u16(0);
    for (std::size_t c = 0; c < S3mMaxChannels; ++c)
        w.u8(c < channels ? PanValid | unsigned(std::clamp(m.pans[c], 0, 15)) : 0u);

    // Instrument headers; their sample pointers are filled in once the sample
    // data has its place.
    std::vector<std::size_t> instrumentAt;
    std::uint32_t gusAddress = 0;
    for (std::size_t i = 0; i < m.samples.size(); ++i) {
        const S3mSample& s = m.samples[i];
        // Each instrument header starts on a paragraph, and its pointer entry gets that paragraph
        // number.
        w.put16At(instrumentPointers + 2 * i, w.alignToParagraph());
        instrumentAt.push_back(w.size());
        w.u8(SampleInstrument);
        w.text("", SamplePointerHighOffset - InstrumentFileNameOffset);
        w.u8(0); // sample pointer, high byte
        w.u16(0); // sample pointer, low word
        w.u32(std::uint32_t(s.data.size()));
        w.u32(s.loop ? s.loopStart : 0);
        w.u32(s.loop ? s.loopEnd : 0);
        w.u8(unsigned(std::clamp(s.volume, 0, 64)));
        w.u8(0); // reserved
        w.u8(0); // not packed
        w.u8(s.loop ? LoopedSample : 0);
        w.u32(s.c2spd);
        w.u32(0); // internal: unused
        w.u16(gusAddress / GusUnit);
        w.u16(0); // internal: flags
        w.u32(0); // internal: last used
        // Each sample's slot is rounded up to 32 bytes: a 100-byte sample at address 0 moves the
        // next one to 128, written as 4.
        gusAddress += (std::uint32_t(s.data.size()) + GusUnit - 1) / GusUnit * GusUnit;
        check(w.size() - instrumentAt.back() == InstrumentNameOffset, "instrument layout");
        w.text(s.name, InstrumentNameBytes);
        w.tag("SCRS");
        check(w.size() - instrumentAt.back() == InstrumentBytes, "instrument layout");
    }

    for (std::size_t p = 0; p < m.patterns.size(); ++p) {
        w.put16At(patternPointers + 2 * p, w.alignToParagraph());
        for (auto b : packPattern(m.patterns[p], channels))
            w.u8(b);
    }

    for (std::size_t i = 0; i < m.samples.size(); ++i) {
        const std::uint32_t para = w.alignToParagraph();
        // The sample pointer is 24 bits, split into a high byte and a low word in the header.
        check(para < (1u << 24), "file too large");
        w.bytes[instrumentAt[i] + SamplePointerHighOffset] = std::uint8_t(para >> 16);
        w.put16At(instrumentAt[i] + SamplePointerLowOffset, para & 0xFFFF);
        for (auto v : m.samples[i].data)
            w.u8(unsigned(v + 128));
    }
    return w.bytes;
}

} // namespace retrace::tools
