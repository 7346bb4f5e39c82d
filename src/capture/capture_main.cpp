// SPDX-License-Identifier: GPL-2.0-or-later
// retrace-capture: the show rendered headless on a virtual clock, faster than
// real time, to a frame trace, PNG frames, a WAV file and a video with sound.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "capture/command_line.h"
#include "capture/progress.h"
#include "capture/video_module.h"
#include "headless/headless.h"
#include "headless/png_writer.h"
#include "headless/trace.h"
#include "headless/wav_writer.h"
#include "shell/data_location.h"
#include "shell/module_loader.h"
#include "show/data_file.h"

namespace retrace {
namespace {

namespace fs = std::filesystem;

// The signal that asked the run to end, 0 while none has. The handler only
// stores it; the run looks at it between two frame boundaries.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch a lock-free atomic");

void onStopSignal(int signal) { stopSignal.store(signal, std::memory_order_relaxed); }

// Ctrl+C and SIGTERM end the run after the boundary in progress, with every
// output completed; a second one ends the program at once.
void catchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// The exit status of a run ended by `signal`, as a shell reports one killed by it.
int interruptedStatus(int signal) { return 128 + signal; }

const char* signalName(int signal) { return signal == SIGINT ? "SIGINT" : "SIGTERM"; }

// The sound of each frame to every writer that wants it.
class AudioFanOut final : public FrameAudioListener {
public:
    std::vector<FrameAudioListener*> listeners;
    void onFrameAudio(std::uint64_t boundary, const std::int16_t* samples, std::size_t frames,
                      const AudioFormat& format) override
    {
        for (FrameAudioListener* listener : listeners)
            listener->onFrameAudio(boundary, samples, frames, format);
    }
};

// What is known of the run before any output is made.
struct Plan {
    std::vector<fs::path> searched; // where the data files were looked for
    bool progressShown = false;     // standard error is a terminal
    std::uint64_t boundaries = 0;   // the run's length with the hold, when measured
    std::unique_ptr<VideoModule> video; // loaded for --video alone
};

// Without --data, each data file from the first place that has it.
void locateData(HeadlessOptions& options, Plan& plan)
{
    plan.searched = {options.dataDirectory};
    if (options.dataDirectory.empty()) {
        plan.searched = dataSearchPath(installedDataDirectory());
        options.dataDirectory = findDataDirectory(DataFileName, plan.searched);
        options.moduleDirectory = findDataDirectory(ModuleFileName, plan.searched);
    }
}

fs::path inFolder(const std::string& folder, const char* name)
{
    return folder.empty() ? fs::path(name) : fs::path(folder) / name;
}

// No output may be an input or another output.
std::optional<int> checkFiles(const CaptureRequest& request, const Plan& plan)
{
    const HeadlessOptions& options = request.options;
    const std::string& moduleFolder = options.moduleDirectory.empty() ? options.dataDirectory : options.moduleDirectory;
    const std::vector<RunFile> inputs{{"the data file", inFolder(options.dataDirectory, DataFileName)},
                                      {"the module", inFolder(moduleFolder, ModuleFileName)}};
    std::vector<RunFile> outputs;
    const RunFile named[] = {{"option --trace", request.tracePath},
                             {"option --audio", request.audioPath},
                             {"option --video", request.videoPath},
                             {"option --frames", request.framesPath}};
    for (const RunFile& output : named)
        if (!output.path.empty())
            outputs.push_back(output);
    const std::string clash = clashingFiles(outputs, inputs);
    if (!clash.empty())
        return usageError(clash);
    if (plan.video) {
        std::string error;
        if (!plan.video->check(request.videoPath, request.video.codec, error))
            return usageError("option --video: " + error);
    }
    return std::nullopt;
}

// Says which file the start-up message above was about: one that was not
// found anywhere, or one that was there and was refused (not a plain file,
// unreadable, or larger than any module can be).
int reportUnreadableModule(const Plan& plan, int exitCode)
{
    std::string places;
    for (const fs::path& place : plan.searched) {
        const fs::path file = place / ModuleFileName;
        std::error_code error;
        if (fs::exists(file, error)) {
            std::fprintf(stderr, "\nretrace-capture: %s could not be loaded\n", file.c_str());
            return exitCode;
        }
        places += std::string(places.empty() ? "" : ", ") + (place.empty() ? "." : place.string());
    }
    std::fprintf(stderr, "\nretrace-capture: %s was not found; looked in %s\n", ModuleFileName, places.c_str());
    return exitCode;
}

// Runs the show once with nothing watching, before any output is made: a
// run that cannot start (no module) leaves no file behind, and the length
// found is the progress bar's total and the end --from must not pass.
// With --scene it also sets --from and --to to the scene's boundaries.
std::optional<int> measureRun(CaptureRequest& request, Plan& plan)
{
    const bool picturesLate = request.from > 1 && (request.writesPictures() || !request.audioPath.empty());
    HeadlessOptions probe = request.options;
    if (!plan.progressShown && request.scene == 0) // no total wanted: as far as --from at most
        probe.lastBoundary = picturesLate ? request.from : 1;
    const HeadlessResult measured = measureHeadless(probe);
    if (const int signal = stopSignal.load()) {
        std::fprintf(stderr, "retrace-capture: stopped by %s before anything was written\n", signalName(signal));
        return interruptedStatus(signal);
    }
    if (measured.exitCode != 0)
        return reportUnreadableModule(plan, measured.exitCode);
    plan.boundaries = measured.boundaries + measured.heldBoundaries;
    if (request.scene != 0) {
        // One scene: from its first boundary up to the next scene's first.
        const std::uint64_t first = measured.sceneStarts[std::size_t(request.scene - 1)];
        if (first == 0)
            return usageError(std::string("option --scene: the run does not reach the scene '") +
                              SceneNames[request.scene - 1] + "'");
        request.from = first;
        if (request.scene < SceneCount) {
            request.options.lastBoundary = measured.sceneStarts[std::size_t(request.scene)] - 1;
            plan.boundaries = request.options.lastBoundary;
        }
    }
    if (picturesLate && request.from > plan.boundaries)
        return usageError("option --from " + std::to_string(request.from) + " is past the run's last boundary, " +
                          std::to_string(plan.boundaries) + ": nothing would be written");
    return std::nullopt;
}

// Everything known before the first output is made: where the data is,
// that the outputs and inputs are apart, that the run can start.
std::optional<int> planRun(CaptureRequest& request, Plan& plan)
{
    HeadlessOptions& options = request.options;
    // The hold is for the pictures alone.
    options.holdBoundaries = request.writesPictures() ? boundariesIn(request.holdSeconds) : 0;
    options.stop = &stopSignal;
    plan.progressShown = isatty(STDERR_FILENO) == 1;
    locateData(options, plan);
    if (!request.videoPath.empty()) {
        std::string error;
        plan.video = VideoModule::load(VideoModule::searchPath(), error);
        if (!plan.video) {
            std::fprintf(stderr, "retrace-capture: %s\n", error.c_str());
            return 1;
        }
    }
    if (const auto exitCode = checkFiles(request, plan))
        return exitCode;
    return measureRun(request, plan);
}

// The files a run writes, each writer seeing the run's boundaries or sound.
struct Outputs {
    std::unique_ptr<OutputFile> traceFile;
    std::unique_ptr<TraceWriter> trace;
    std::unique_ptr<PngFrameWriter> frames;
    const VideoModule* videoModule = nullptr;
    ModuleVideoWriter video;
    std::unique_ptr<OutputFile> audioFile;
    std::unique_ptr<WavWriter> wav;
    AudioFanOut sound;
    std::unique_ptr<FrameAudioRenderer> audio;
};

// Opens every output the request names and hooks it to the run. Returns the
// exit code when one cannot be opened.
std::optional<int> openOutputs(CaptureRequest& request, const Plan& plan, Outputs& out)
{
    HeadlessOptions& options = request.options;
    if (!request.tracePath.empty()) {
        out.traceFile = std::make_unique<OutputFile>(request.tracePath);
        if (!out.traceFile->ok())
            return usageError(out.traceFile->error());
        out.trace = std::make_unique<TraceWriter>(*out.traceFile);
        options.sinks.push_back(out.trace.get());
    }
    if (!request.framesPath.empty()) {
        std::error_code failed;
        fs::create_directories(request.framesPath, failed);
        if (failed || !fs::is_directory(request.framesPath))
            return usageError("option --frames: cannot make folder '" + request.framesPath + "'");
        out.frames = std::make_unique<PngFrameWriter>(request.framesPath, request.from, options.lastBoundary);
        if (request.vgaLook)
            out.frames->useVgaLook(request.video.width, request.video.height);
        options.sinks.push_back(out.frames.get());
        options.holdSinks.push_back(out.frames.get());
    }
    if (!request.videoPath.empty()) {
        std::string error;
        request.video.path = request.videoPath;
        request.video.firstBoundary = request.from;
        out.videoModule = plan.video.get();
        out.video = out.videoModule->open(request.video, error);
        if (!out.video)
            return usageError("option --video: " + error);
        options.sinks.push_back(out.video.get());
        options.holdSinks.push_back(out.video.get());
        out.sound.listeners.push_back(out.video.get());
    }
    if (!request.audioPath.empty()) {
        out.audioFile = std::make_unique<OutputFile>(request.audioPath);
        if (!out.audioFile->ok())
            return usageError(out.audioFile->error());
        // From --from N the sound begins at boundary N, under the picture
        // of that boundary, as the video's does.
        const std::uint64_t after = request.from > 1 ? request.from : 0;
        out.wav = std::make_unique<WavWriter>(out.audioFile->stream(), AudioFormat{2, FrameAudioRenderer::DeviceRate},
                                              after);
        out.sound.listeners.push_back(out.wav.get());
    }
    if (!out.sound.listeners.empty()) {
        out.audio = std::make_unique<FrameAudioRenderer>(out.sound, std::uint16_t(request.card));
        options.audio = out.audio.get();
    }
    return std::nullopt;
}

// The run itself, with the progress bar on a terminal.
HeadlessResult runShow(const CaptureRequest& request, const Plan& plan)
{
    HeadlessOptions options = request.options;
    ProgressMeter progress(stderr, plan.boundaries, plan.progressShown);
    options.sinks.push_back(&progress);
    options.holdSinks.push_back(&progress);
    const HeadlessResult result = runHeadless(options);
    progress.finish();
    return result;
}

// Completes every output after the run, the trace with the state at exit.
// Returns 0, or 1 when anything could not be written (each said on stderr).
int finishOutputs(Outputs& out, const CaptureRequest& request, const HeadlessResult& result)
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
    if (out.video && !out.videoModule->finish(*out.video, videoError)) {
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

// Says where a run ended by a signal stopped: every output ends with the
// boundary named.
void reportStop(int signal, const HeadlessResult& result)
{
    const std::uint64_t last = result.boundaries + result.heldBoundaries;
    std::string held;
    if (result.heldBoundaries > 0)
        held = " (" + std::to_string(result.heldBoundaries) + " of them the credits held after the show)";
    std::fprintf(stderr, "retrace-capture: stopped by %s after boundary %llu%s; every output ends with it\n",
                 signalName(signal), static_cast<unsigned long long>(last), held.c_str());
}

int finish(Outputs& outputs, const CaptureRequest& request, const HeadlessResult& result)
{
    const int status = finishOutputs(outputs, request, result);
    if (const int signal = stopSignal.load()) {
        reportStop(signal, result);
        return status != 0 ? status : interruptedStatus(signal);
    }
    return status != 0 ? status : result.exitCode;
}

int capture(int argc, char** argv)
{
    catchStopSignals();
    CaptureRequest request;
    if (const auto exitCode = parseCommandLine(argc, argv, request))
        return *exitCode;
    Plan plan;
    if (const auto exitCode = planRun(request, plan))
        return *exitCode;
    Outputs outputs;
    if (const auto exitCode = openOutputs(request, plan, outputs))
        return *exitCode;
    const HeadlessResult result = runShow(request, plan);
    return finish(outputs, request, result);
}

// What ended the program from the run's own thread, said plainly.
int reportFailure(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        std::fputs("retrace-capture: out of memory\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "retrace-capture: %s\n", e.what());
    } catch (...) {
        std::fputs("retrace-capture: an unknown failure\n", stderr);
    }
    return 1;
}

} // namespace
} // namespace retrace

int main(int argc, char** argv)
{
    try {
        return retrace::capture(argc, argv);
    } catch (...) {
        return retrace::reportFailure(std::current_exception());
    }
}
