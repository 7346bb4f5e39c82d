// retrace-capture: the show rendered headless on a virtual clock, faster than
// real time, to a frame trace.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "capture/headless.h"
#include "capture/trace.h"
#include "capture/wav_writer.h"

namespace {

constexpr int UsageError = 2;

void printUsage(std::FILE* out)
{
    std::fputs("usage: retrace-capture [options]\n"
               "Renders the show headless, faster than real time.\n"
               "  --data DIR      where KUVENDA.DAT and TOBRIS.S3M are (default: current directory)\n"
               "  --key-at N      the viewer's key arrives right after boundary N (default 0: waiting at start)\n"
               "  --trace FILE    write the frame trace, one line per boundary\n"
               "  --audio FILE    write the music as it sounds, in step with the frames (48 kHz 16-bit WAV)\n"
               "  --help          show this text\n",
               out);
}

int usageError(const std::string& message)
{
    std::fprintf(stderr, "retrace-capture: %s\n", message.c_str());
    std::fputs("Try 'retrace-capture --help'.\n", stderr);
    return UsageError;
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

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

int main(int argc, char** argv)
{
    retrace::HeadlessOptions options;
    std::string tracePath;
    std::string audioPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help") {
            printUsage(stdout);
            return 0;
        } else if (arg == "--data" || arg == "--trace" || arg == "--audio" || arg == "--key-at") {
            if (!hasValue)
                return usageError("option " + arg + " needs a value");
            const char* value = argv[++i];
            if (arg == "--data")
                options.dataDirectory = value;
            else if (arg == "--trace")
                tracePath = value;
            else if (arg == "--audio")
                audioPath = value;
            else if (!parseCount(value, options.keyAt))
                return usageError("option --key-at needs a whole number, not '" + std::string(value) + "'");
        } else {
            return usageError("unknown option '" + arg + "'");
        }
    }

    std::unique_ptr<std::FILE, FileCloser> traceFile;
    std::unique_ptr<retrace::TraceWriter> trace;
    if (!tracePath.empty()) {
        traceFile.reset(std::fopen(tracePath.c_str(), "wb"));
        if (!traceFile)
            return usageError("cannot write trace file '" + tracePath + "'");
        trace = std::make_unique<retrace::TraceWriter>(traceFile.get());
        options.sinks.push_back(trace.get());
    }

    std::unique_ptr<std::FILE, FileCloser> audioFile;
    std::unique_ptr<retrace::WavWriter> wav;
    std::unique_ptr<retrace::FrameAudioRenderer> audio;
    if (!audioPath.empty()) {
        audioFile.reset(std::fopen(audioPath.c_str(), "wb"));
        if (!audioFile)
            return usageError("cannot write audio file '" + audioPath + "'");
        wav = std::make_unique<retrace::WavWriter>(
            audioFile.get(), retrace::AudioFormat{2, retrace::FrameAudioRenderer::DeviceRate});
        audio = std::make_unique<retrace::FrameAudioRenderer>(*wav);
        options.audio = audio.get();
    }

    const retrace::HeadlessResult result = retrace::runHeadless(options);
    if (wav && !wav->finish()) {
        std::fprintf(stderr, "retrace-capture: cannot write audio file '%s'\n", audioPath.c_str());
        return 1;
    }
    if (trace)
        trace->onFrameBoundary(result.boundaries + 1, result.finalState);
    return result.exitCode;
}
