// SPDX-License-Identifier: GPL-2.0-or-later
#include "headless/wav_writer.h"

#include <array>
#include <vector>

namespace retrace {

namespace {

// The canonical 44-byte header: a 12-byte RIFF header, a 24-byte format chunk and the 8-byte head
// of the data chunk.
constexpr std::uint32_t HeaderBytes = 44;

// Stores the low 16 bits of `v` little-endian, whatever the machine's byte order.
void put16(std::uint8_t* at, std::uint32_t v)
{
    at[0] = std::uint8_t(v);
    at[1] = std::uint8_t(v >> 8);
}

void put32(std::uint8_t* at, std::uint32_t v)
{
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
}

} // namespace

void WavWriter::writeHeader()
{
    std::array<std::uint8_t, HeaderBytes> h{};
    const std::uint32_t channels = std::uint32_t(format_.channels);
    const std::uint32_t rate = std::uint32_t(format_.rate);
    // Clamped so the RIFF size (data + 36) still fits 32 bits; a capture past about 4 GiB records
    // 0xFFFFFFD3 bytes of data.
    const std::uint32_t data = std::uint32_t(dataBytes_ > 0xFFFFFFFFu - HeaderBytes ? 0xFFFFFFFFu - HeaderBytes : dataBytes_);
    std::copy_n("RIFF", 4, h.begin());
    put32(&h[4], data + HeaderBytes - 8);
    std::copy_n("WAVEfmt ", 8, h.begin() + 8);
    put32(&h[16], 16);                   // format chunk size
    put16(&h[20], 1);                    // PCM
    put16(&h[22], channels);
    put32(&h[24], rate);
    // E.g. 48,000 samples a second in stereo: 48,000 * 2 * 2 = 192,000 bytes.
    put32(&h[28], rate * channels * 2);  // bytes a second
    put16(&h[32], channels * 2);         // bytes a frame
    put16(&h[34], 16);                   // bits a sample
    std::copy_n("data", 4, h.begin() + 36);
    put32(&h[40], data);
    if (std::fwrite(h.data(), 1, h.size(), file_) != h.size())
        failed_ = true;
    headerWritten_ = true;
}

void WavWriter::onFrameAudio(std::uint64_t boundary, const std::int16_t* samples, std::size_t frames,
                             const AudioFormat& format)
{
    // Sound up to and including `after` is dropped before any header is written, so the file
    // starts with the next boundary's samples.
    if (boundary <= after_)
        return;
    // The first kept frame's format fixes the header and the sample count; later frames' `format`
    // is not read.
    if (!headerWritten_) {
        format_ = format;
        writeHeader();
    }
    const std::size_t count = frames * std::size_t(format_.channels);
    // WAV samples are little-endian whatever the machine.
    std::vector<std::uint8_t> bytes(count * 2);
    for (std::size_t i = 0; i < count; ++i)
        put16(&bytes[2 * i], std::uint16_t(samples[i]));
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        failed_ = true;
    dataBytes_ += bytes.size();
}

bool WavWriter::finish()
{
    if (!headerWritten_)
        writeHeader();
    // The header is written again at offset 0 with the final data size, after the samples, which
    // is why failing to seek back reports failure.
    if (std::fseek(file_, 0, SEEK_SET) != 0)
        return false;
    writeHeader();
    if (std::fflush(file_) != 0)
        failed_ = true;
    return !failed_;
}

} // namespace retrace
