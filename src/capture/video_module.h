// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The video writer is a module of its own, retrace-video.so, that
// retrace-capture opens only for --video: FFmpeg's libraries and the hundred
// and more libraries they bring in are then loaded by the runs that write a
// video and by no other. The program and the module meet at one C entry
// point that returns the table below; the module is found beside the
// program (the build tree) or in ../lib/retrace from it (an installed tree),
// never through the environment or the current folder.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "capture/video_writer.h"

namespace retrace {

// Changes whenever the table or a type it passes changes.
constexpr std::uint32_t VideoModuleVersion = 1;
constexpr const char* VideoModuleFileName = "retrace-video.so";
constexpr const char* VideoModuleEntryName = "retrace_video_module";

// What the module offers. The program reads `version` and the two sizes
// first and touches nothing else when they are not its own.
struct VideoModuleEntry {
    std::uint32_t version = 0;
    std::uint32_t displayStateSize = 0; // sizeof(DisplayState) in the module
    std::uint32_t settingsSize = 0;     // sizeof(VideoSettings) in the module
    // That the file's extension takes `codec` and this system's FFmpeg
    // encodes it; false with `error` set when not.
    bool (*check)(const std::string& path, VideoCodec codec, std::string& error) = nullptr;
    // A writer made and owned by the module; null with `error` set.
    VideoWriter* (*open)(const VideoSettings& settings, std::string& error) = nullptr;
    bool (*finish)(VideoWriter& writer, std::string& error) = nullptr;
    void (*close)(VideoWriter* writer) = nullptr;
};

// The module's one exported function.
using VideoModuleEntryFunction = const VideoModuleEntry* (*)();

// A writer of the module, closed by the module that made it.
struct VideoWriterCloser {
    const VideoModuleEntry* entry = nullptr;
    void operator()(VideoWriter* writer) const { entry->close(writer); }
};
using ModuleVideoWriter = std::unique_ptr<VideoWriter, VideoWriterCloser>;

// The module as the program holds it. Once loaded it stays loaded until
// the program ends: FFmpeg's libraries are not made to be unloaded.
class VideoModule {
public:
    // The places looked in, in order: the program's own folder, then
    // ../lib/retrace from it.
    static std::vector<std::filesystem::path> searchPath();

    // The module from the first of `places` that holds one. Null, with a
    // one-line `error` naming the file (or the places looked in), when there
    // is none, it cannot be loaded, or it comes from another build.
    static std::unique_ptr<VideoModule> load(const std::vector<std::filesystem::path>& places, std::string& error);

    bool check(const std::string& path, VideoCodec codec, std::string& error) const
    {
        return entry_->check(path, codec, error);
    }
    ModuleVideoWriter open(const VideoSettings& settings, std::string& error) const
    {
        return ModuleVideoWriter(entry_->open(settings, error), VideoWriterCloser{entry_});
    }
    bool finish(VideoWriter& writer, std::string& error) const { return entry_->finish(writer, error); }

private:
    explicit VideoModule(const VideoModuleEntry* entry) : entry_(entry) {}
    const VideoModuleEntry* entry_;
};

} // namespace retrace
