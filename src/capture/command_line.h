// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// retrace-capture's command line, read strictly: a number with a space or a
// sign, a size past its range, an empty file name or an option that nothing
// uses is refused with a message naming it, never taken as something else.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "capture/video_writer.h"
#include "headless/headless.h"
#include "music/music_player.h"
#include "shell/command_values.h"

namespace retrace {

// The exit code of a command line the program refuses.
constexpr int UsageError = 2;

// What the command line asks for.
struct CaptureRequest {
    HeadlessOptions options;
    std::string tracePath;
    std::string audioPath;
    std::string videoPath;
    std::string framesPath;
    std::uint64_t card = GravisUltrasound;
    VideoSettings video;
    std::uint64_t from = 1;
    int scene = 0; // --scene: from 1 to SceneCount; 0 for none
    double holdSeconds = 5;
    // --look vga: the video and the PNG frames drawn as on a VGA monitor, at
    // the video's size (1600 x 1200 unless --size says otherwise).
    bool vgaLook = false;

    bool writesPictures() const { return !videoPath.empty() || !framesPath.empty(); }
};

void printUsage(std::FILE* out);

// Says `message` and how to get help on standard error; returns UsageError.
int usageError(const std::string& message);

// Reads the command line into `request`. Returns the exit code when the
// program is to end at once: after --help, or on a usage error.
std::optional<int> parseCommandLine(int argc, char** argv, CaptureRequest& request);

// Seconds from 0 to an hour, as digits with an optional decimal part.
bool parseSeconds(const char* text, double& out);
// "WxH" with even sides from 320x200 to 4800x3600.
bool parseSize(const char* text, int& width, int& height);

// A file the run reads or writes, named for the messages.
struct RunFile {
    std::string what; // "option --trace", or the input's description
    std::filesystem::path path;
};

// Why these outputs cannot be written: one of them is one of the inputs, or
// two of them are the same file. Files that exist are compared by device
// and inode, others by their resolved path. Empty when they can.
std::string clashingFiles(const std::vector<RunFile>& outputs, const std::vector<RunFile>& inputs);

} // namespace retrace
