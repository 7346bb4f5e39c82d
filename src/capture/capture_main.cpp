// SPDX-License-Identifier: GPL-2.0-or-later
// retrace-capture: the show rendered headless on a virtual clock, faster than
// real time, to a frame trace, PNG frames, a WAV file and a video with sound.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "capture/headless.h"
#include "capture/png_writer.h"
#include "capture/progress.h"
#include "capture/trace.h"
#include "capture/video_writer.h"
#include "capture/wav_writer.h"
#include "music/music_player.h"
#include "shell/data_location.h"
#include "shell/module_loader.h"
#include "show/data_file.h"

namespace {

constexpr int UsageError = 2;

void printUsage(std::FILE* out)
{
    std::fputs("usage: retrace-capture [options]\n"
               "Renders the show headless, faster than real time.\n"
               "  --data DIR      where KUVENDA.DAT and TOBRIS.S3M are (default: the current folder,\n"
               "                  then the installed ../share/retrace beside the program)\n"
               "  --key-at N      the viewer's key arrives right after boundary N (default 0: waiting at start)\n"
               "  --trace FILE    write the frame trace, one line per boundary\n"
               "  --audio FILE    write the music as it sounds, in step with the frames (48 kHz 16-bit WAV)\n"
               "  --card N        the sound card the music plays on, as the intro finds it on a PC that has\n"
               "                  only that card: 2 Ultrasound (default: paced by the intro's timer, voices\n"
               "                  read on straight lines), 5 Sound Blaster Pro (stereo), 1 Sound Blaster\n"
               "                  (mono); 5 and 1 keep the module's own tempo and interpolate finely\n"
               "  --video FILE    write a video with sound, one frame per boundary at 25175000/359200 frames\n"
               "                  a second, one picture size throughout, shown at 4:3 by its aspect ratio\n"
               "  --codec NAME    the video's codec:\n"
               "                    zmbv  lossless, 256 colours, 720x400 (default): .avi (PCM) or .mkv (FLAC)\n"
               "                    ffv1  lossless RGB, 720x400: .mov or .avi (PCM) or .mkv (FLAC)\n"
               "                    h264  H.264 with AAC, 1600x1200, for any player: .mp4, .mkv or .mov\n"
               "  --size WxH      the video's picture in even numbers instead (sharp, nearest neighbour)\n"
               "  --frames DIR    write one PNG per boundary, DIR/frame-000001.png on: 320x200 with the\n"
               "                  frame's palette in the graphics modes, 720x400 RGB in text mode\n"
               "  --from N        the PNG frames and the video begin at boundary N (default 1)\n"
               "  --to N          the run ends after boundary N, for every output\n"
               "  --hold SECONDS  the video and the PNG frames end with the credits screen held this long,\n"
               "                  blinking as on the display, in silence (default 5; 0 for none)\n"
               "  --help          show this text\n",
               out);
}

int usageError(const std::string& message)
{
    std::fprintf(stderr, "retrace-capture: %s\n", message.c_str());
    std::fputs("Try 'retrace-capture --help'.\n", stderr);
    return UsageError;
}

// Seconds as a decimal number, from 0 to an hour.
bool parseSeconds(const char* text, double& out)
{
    if (!*text)
        return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text, &end);
    return errno == 0 && *end == '\0' && out >= 0 && out <= 3600;
}

bool parseCount(const char* text, std::uint64_t& out)
{
    if (!*text)
        return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoull(text, &end, 10);
    return errno == 0 && *end == '\0' && text[0] != '-';
}

// "WxH" with even sides, as the H.264 encoder needs them; the aspect ratio
// stored with the video shows any of them at 4:3.
bool parseSize(const char* text, int& width, int& height)
{
    unsigned w = 0, h = 0;
    char tail = 0;
    if (std::sscanf(text, "%ux%u%c", &w, &h, &tail) != 2 || w % 2 || h % 2 || w < 320 || w > 4800 || h < 200 ||
        h > 3600)
        return false;
    width = int(w);
    height = int(h);
    return true;
}

// The sound of each frame to every writer that wants it.
class AudioFanOut final : public retrace::FrameAudioListener {
public:
    std::vector<retrace::FrameAudioListener*> listeners;
    void onFrameAudio(std::uint64_t boundary, const std::int16_t* samples, std::size_t frames,
                      const retrace::AudioFormat& format) override
    {
        for (retrace::FrameAudioListener* listener : listeners)
            listener->onFrameAudio(boundary, samples, frames, format);
    }
};

// What the command line asks for.
struct Request {
    retrace::HeadlessOptions options;
    std::string tracePath;
    std::string audioPath;
    std::string videoPath;
    std::string framesPath;
    std::uint64_t card = retrace::GravisUltrasound;
    retrace::VideoSettings video;
    std::uint64_t from = 1;
    double holdSeconds = 5;
};

// Reads the command line into `request`. Returns the exit code when the
// program is to end at once: after --help, or on a usage error.
std::optional<int> parseCommandLine(int argc, char** argv, Request& request)
{
    retrace::HeadlessOptions& options = request.options;
    std::string codecName;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help") {
            printUsage(stdout);
            return 0;
        } else if (arg == "--data" || arg == "--trace" || arg == "--audio" || arg == "--key-at" || arg == "--video" ||
                   arg == "--codec" || arg == "--frames" || arg == "--from" || arg == "--to" || arg == "--size" ||
                   arg == "--card" || arg == "--hold") {
            if (!hasValue)
                return usageError("option " + arg + " needs a value");
            const char* value = argv[++i];
            if (arg == "--data")
                options.dataDirectory = value;
            else if (arg == "--trace")
                request.tracePath = value;
            else if (arg == "--audio")
                request.audioPath = value;
            else if (arg == "--video")
                request.videoPath = value;
            else if (arg == "--codec")
                codecName = value;
            else if (arg == "--frames")
                request.framesPath = value;
            else if (arg == "--card") {
                if (!parseCount(value, request.card) ||
                    (request.card != retrace::GravisUltrasound && request.card != retrace::SoundBlasterPro &&
                     request.card != retrace::SoundBlaster))
                    return usageError("option --card takes 2, 5 or 1, not '" + std::string(value) + "'");
            }
            else if (arg == "--hold") {
                if (!parseSeconds(value, request.holdSeconds))
                    return usageError("option --hold needs seconds from 0 to 3600, not '" + std::string(value) + "'");
            }
            else if (arg == "--size") {
                if (!parseSize(value, request.video.width, request.video.height))
                    return usageError("option --size needs a size of even numbers from 320x200 to 4800x3600, "
                                      "not '" + std::string(value) + "'");
            }
            else if (!parseCount(value, arg == "--key-at" ? options.keyAt
                                        : arg == "--from" ? request.from
                                                          : options.lastBoundary))
                return usageError("option " + arg + " needs a whole number, not '" + std::string(value) + "'");
        } else {
            return usageError("unknown option '" + arg + "'");
        }
    }

    if (request.from == 0)
        return usageError("option --from counts boundaries from 1, not 0");
    if (options.lastBoundary != 0 && options.lastBoundary < request.from)
        return usageError("option --to " + std::to_string(options.lastBoundary) + " comes before --from " +
                          std::to_string(request.from));
    if (codecName == "h264")
        request.video.codec = retrace::VideoCodec::H264;
    else if (codecName == "ffv1")
        request.video.codec = retrace::VideoCodec::Ffv1;
    else if (codecName.empty() || codecName == "zmbv")
        request.video.codec = retrace::VideoCodec::Zmbv;
    else
        return usageError("option --codec takes zmbv, ffv1 or h264, not '" + codecName + "'");
    if (!codecName.empty() && request.videoPath.empty())
        return usageError("option --codec needs --video");
    return std::nullopt;
}

// The files a run writes, each writer seeing the run's boundaries or sound.
struct Outputs {
    std::unique_ptr<retrace::OutputFile> traceFile;
    std::unique_ptr<retrace::TraceWriter> trace;
    std::unique_ptr<retrace::PngFrameWriter> frames;
    std::unique_ptr<retrace::VideoWriter> video;
    std::unique_ptr<retrace::OutputFile> audioFile;
    std::unique_ptr<retrace::WavWriter> wav;
    AudioFanOut sound;
    std::unique_ptr<retrace::FrameAudioRenderer> audio;
};

// Opens every output the request names and hooks it to the run. Returns the
// exit code when one cannot be opened.
std::optional<int> openOutputs(Request& request, Outputs& out)
{
    retrace::HeadlessOptions& options = request.options;
    if (!request.tracePath.empty()) {
        out.traceFile = std::make_unique<retrace::OutputFile>(request.tracePath);
        if (!out.traceFile->ok())
            return usageError(out.traceFile->error());
        out.trace = std::make_unique<retrace::TraceWriter>(*out.traceFile);
        options.sinks.push_back(out.trace.get());
    }
    if (!request.framesPath.empty()) {
        std::error_code failed;
        std::filesystem::create_directories(request.framesPath, failed);
        if (failed || !std::filesystem::is_directory(request.framesPath))
            return usageError("option --frames: cannot make folder '" + request.framesPath + "'");
        out.frames = std::make_unique<retrace::PngFrameWriter>(request.framesPath, request.from, options.lastBoundary);
        options.sinks.push_back(out.frames.get());
        options.holdSinks.push_back(out.frames.get());
    }
    if (!request.videoPath.empty()) {
        std::string error;
        request.video.path = request.videoPath;
        request.video.firstBoundary = request.from;
        out.video = retrace::VideoWriter::open(request.video, error);
        if (!out.video)
            return usageError("option --video: " + error);
        options.sinks.push_back(out.video.get());
        options.holdSinks.push_back(out.video.get());
        out.sound.listeners.push_back(out.video.get());
    }
    if (!request.audioPath.empty()) {
        out.audioFile = std::make_unique<retrace::OutputFile>(request.audioPath);
        if (!out.audioFile->ok())
            return usageError(out.audioFile->error());
        out.wav = std::make_unique<retrace::WavWriter>(
            out.audioFile->stream(), retrace::AudioFormat{2, retrace::FrameAudioRenderer::DeviceRate});
        out.sound.listeners.push_back(out.wav.get());
    }
    if (!out.sound.listeners.empty()) {
        out.audio = std::make_unique<retrace::FrameAudioRenderer>(out.sound, std::uint16_t(request.card));
        options.audio = out.audio.get();
    }
    return std::nullopt;
}

// Completes every output after the run, the trace with the state at exit.
// Returns 0, or 1 when anything could not be written (each said on stderr).
int finishOutputs(Outputs& out, const Request& request, const retrace::HeadlessResult& result)
{
    int status = 0;
    if (out.wav && !(out.wav->finish() && out.audioFile->close())) {
        const std::string why = out.audioFile->ok()
                                    ? "cannot write '" + request.audioPath + "': " + std::strerror(errno)
                                    : out.audioFile->error();
        std::fprintf(stderr, "retrace-capture: %s\n", why.c_str());
        status = 1;
    }
    if (out.frames && out.frames->failed()) {
        std::fprintf(stderr, "retrace-capture: cannot write frame '%s'\n", out.frames->error().c_str());
        status = 1;
    }
    std::string videoError;
    if (out.video && !out.video->finish(videoError)) {
        std::fprintf(stderr, "retrace-capture: %s\n", videoError.c_str());
        status = 1;
    }
    if (out.trace) {
        out.trace->onFrameBoundary(result.boundaries + 1, result.finalState);
        if (!out.traceFile->close()) {
            std::fprintf(stderr, "retrace-capture: %s\n", out.traceFile->error().c_str());
            status = 1;
        }
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    Request request;
    if (const auto exitCode = parseCommandLine(argc, argv, request))
        return *exitCode;
    Outputs outputs;
    if (const auto exitCode = openOutputs(request, outputs))
        return *exitCode;
    retrace::HeadlessOptions& options = request.options;
    options.holdBoundaries = retrace::boundariesIn(request.holdSeconds);

    // Without --data, each file from the first place that has it.
    std::vector<std::filesystem::path> searched{options.dataDirectory};
    if (options.dataDirectory.empty()) {
        searched = retrace::dataSearchPath(retrace::installedDataDirectory());
        options.dataDirectory = retrace::findDataDirectory(retrace::DataFileName, searched);
        options.moduleDirectory = retrace::findDataDirectory(retrace::ModuleFileName, searched);
    }

    const std::uint64_t expected =
        options.lastBoundary != 0 ? options.lastBoundary
                                  : std::max(retrace::TypicalShowBoundaries, options.keyAt + 150);
    retrace::ProgressMeter progress(stderr, expected, isatty(STDERR_FILENO) == 1);
    options.sinks.push_back(&progress);

    const retrace::HeadlessResult result = retrace::runHeadless(options);
    progress.finish();
    if (result.exitCode != 0) {
        std::string places;
        for (const std::filesystem::path& place : searched)
            places += std::string(places.empty() ? "" : ", ") + (place.empty() ? "." : place.string());
        std::fprintf(stderr, "\nretrace-capture: %s was not found or could not be read; looked in %s\n",
                     retrace::ModuleFileName, places.c_str());
    }
    const int status = finishOutputs(outputs, request, result);
    return status != 0 ? status : result.exitCode;
}
