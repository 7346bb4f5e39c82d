// SPDX-License-Identifier: GPL-2.0-or-later
// The entry point of retrace-video.so: the video writer behind the table
// that retrace-capture reads. Everything else in the module is hidden.
#include "capture/video_codecs.h"
#include "capture/video_module.h"
#include "capture/video_writer.h"

namespace retrace {
namespace {

bool check(const std::string& path, VideoCodec codec, std::string& error)
{
    CodecChoice choice{};
    return chooseFormat(path, codec, choice, error) && videoCodecAvailable(codec, error);
}

VideoWriter* open(const VideoSettings& settings, std::string& error)
{
    return VideoWriter::open(settings, error).release();
}

bool finish(VideoWriter& writer, std::string& error) { return writer.finish(error); }

void close(VideoWriter* writer) { delete writer; }

const VideoModuleEntry entry{VideoModuleVersion, sizeof(DisplayState), sizeof(VideoSettings), check, open, finish,
                             close};

} // namespace
} // namespace retrace

extern "C" __attribute__((visibility("default"))) const retrace::VideoModuleEntry* retrace_video_module()
{
    return &retrace::entry;
}
