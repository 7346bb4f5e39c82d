// Writes the intro's music module, TOBRIS.S3M, from the song description.
//   tunegen OUTPUT_DIR [--preview DIR [--seconds N]]
// --preview also renders the tune's start (30 seconds unless told) with
// libopenmpt to DIR/TOBRIS-preview.wav, 48 kHz stereo 16-bit, for listening
// and measuring.
#include "s3m_writer.h"
#include "song.h"

#include <libopenmpt/libopenmpt.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int PreviewRate = 48000;

void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

void put16(std::vector<std::uint8_t>& out, unsigned v)
{
    out.push_back(std::uint8_t(v & 0xFF));
    out.push_back(std::uint8_t(v >> 8 & 0xFF));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void putTag(std::vector<std::uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// A canonical 16-bit stereo PCM WAV file.
std::vector<std::uint8_t> wavFile(const std::vector<std::int16_t>& interleaved, int rate)
{
    const std::uint32_t dataBytes = std::uint32_t(interleaved.size() * 2);
    std::vector<std::uint8_t> out;
    putTag(out, "RIFF");
    put32(out, 36 + dataBytes);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 2); // channels
    put32(out, std::uint32_t(rate));
    put32(out, std::uint32_t(rate * 4));
    put16(out, 4);
    put16(out, 16);
    putTag(out, "data");
    put32(out, dataBytes);
    for (auto s : interleaved)
        put16(out, std::uint16_t(s));
    return out;
}

void writePreview(const std::vector<std::uint8_t>& module, const std::filesystem::path& dir, double seconds)
{
    openmpt::module player(module);
    const std::size_t frames = std::size_t(seconds * PreviewRate);
    std::vector<std::int16_t> pcm(frames * 2);
    std::size_t done = 0;
    while (done < frames) {
        const std::size_t got = player.read_interleaved_stereo(PreviewRate, std::min<std::size_t>(4096, frames - done),
                                                               pcm.data() + 2 * done);
        if (got == 0)
            break;
        done += got;
    }
    pcm.resize(done * 2);
    std::filesystem::create_directories(dir);
    writeBytes(dir / "TOBRIS-preview.wav", wavFile(pcm, PreviewRate));
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string outputDir, previewDir;
    double previewSeconds = 30;
    bool usage = false;
    for (std::size_t i = 0; i < args.size() && !usage; ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--preview" && hasValue)
            previewDir = args[++i];
        else if (args[i] == "--seconds" && hasValue)
            previewSeconds = std::atof(args[++i].c_str());
        else if (outputDir.empty() && args[i].rfind("--", 0) != 0)
            outputDir = args[i];
        else
            usage = true;
    }
    if (usage || outputDir.empty() || previewSeconds <= 0) {
        std::fprintf(stderr, "usage: tunegen OUTPUT_DIR [--preview DIR [--seconds N]]\n");
        return 2;
    }
    try {
        const auto bytes = retrace::tools::writeS3m(retrace::tools::tobrisSong());
        writeBytes(std::filesystem::path(outputDir) / "TOBRIS.S3M", bytes);
        if (!previewDir.empty())
            writePreview(bytes, previewDir, previewSeconds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tunegen: %s\n", e.what());
        return 1;
    }
    return 0;
}
