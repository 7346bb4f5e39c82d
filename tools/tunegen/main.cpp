// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the intro's music module, TOBRIS.S3M, from the song description.
//   tunegen OUTPUT_DIR [--preview DIR [--seconds N]]
// --preview also renders the tune's start (30 seconds unless told) with
// libopenmpt to DIR/TOBRIS-preview.wav, 48 kHz stereo 16-bit, for listening
// and measuring.
#include "s3m_writer.h"
#include "song.h"

#include "headless/output_file.h"
#include "headless/wav_writer.h"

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

// Frames per second of the preview render; the same rate goes into the WAV header through
// AudioFormat below.
constexpr int PreviewRate = 48000;

void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    // The stream check after the write also catches a file that failed to open, because writing to
    // a stream that failed to open does nothing and leaves it failed.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

void writePreview(const std::vector<std::uint8_t>& module, const std::filesystem::path& dir, double seconds)
{
    // The player reads the module from the in-memory bytes just built, so the preview and
    // TOBRIS.S3M come from identical data.
    openmpt::module player(module);
    const std::size_t frames = std::size_t(seconds * PreviewRate);
    // Two interleaved 16-bit values per stereo frame; for 30 seconds that is 1,440,000 frames and
    // 2,880,000 values.
    std::vector<std::int16_t> pcm(frames * 2);
    std::size_t done = 0;
    while (done < frames) {
        // Reads at most 4096 frames at a time; a read of 0 means the song has ended, so a tune
        // shorter than the request leaves `done` below `frames` and only those frames reach the
        // WAV.
        const std::size_t got = player.read_interleaved_stereo(PreviewRate, std::min<std::size_t>(4096, frames - done),
                                                               pcm.data() + 2 * done);
        if (got == 0)
            break;
        done += got;
    }
    std::filesystem::create_directories(dir);
    retrace::OutputFile file(dir / "TOBRIS-preview.wav");
    const retrace::AudioFormat format{2, PreviewRate};
    retrace::WavWriter wav(file.stream(), format);
    if (file.ok())
        wav.onFrameAudio(0, pcm.data(), done, format);
    // When the file itself reports no error, the failure came from finishing the WAV or closing,
    // so a message naming the path is built instead.
    if (!file.ok() || !wav.finish() || !file.close())
        throw std::runtime_error(file.ok() ? "cannot write " + file.path().string() : file.error());
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string outputDir, previewDir;
    double previewSeconds = 30;
    bool usage = false;
    // The first argument not starting with "--" is the output directory; a second one, an unknown
    // option or an option without its value stops the loop as a usage error.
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
        // Exit 2 for bad arguments, 1 for a build or write failure, 0 on success.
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
