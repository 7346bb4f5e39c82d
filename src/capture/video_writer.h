// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Writes a headless run to one video file with sound: every frame boundary
// becomes one frame at its exact place on the 70.086 Hz clock, in one fixed
// picture size through every mode change, shown at 4:3 by its aspect ratio.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "capture/video_codecs.h"
#include "display/frame_clock.h"
#include "headless/frame_audio.h"

namespace retrace {

struct VideoSettings {
    std::string path;
    VideoCodec codec = VideoCodec::Zmbv;
    std::uint64_t firstBoundary = 1; // the boundary shown as the video's first frame
    int width = 0;                   // the picture; 0 for the codec's own (see defaultVideoSize)
    int height = 0;
    int threads = 2;                 // encoder threads; a lossless video comes out the same with any number
    bool vgaLook = false;            // drawn as on a VGA monitor (FFV1 and H.264), else sharp
    // For tests alone: runs on a ZMBV worker before each key-frame interval
    // it codes, given the interval's first frame (from 0), to make it fail.
    std::function<void(std::int64_t)> workerHook;
};

class VideoEncoder; // the FFmpeg side

class VideoWriter final : public FrameSink, public FrameAudioListener {
public:
    // Null, with `error` set, when the file or its encoders cannot be set up.
    static std::unique_ptr<VideoWriter> open(const VideoSettings& settings, std::string& error);
    ~VideoWriter() override;

    void onFrameBoundary(std::uint64_t boundary, const DisplayState& shown) override;
    void onFrameAudio(std::uint64_t boundary, const std::int16_t* samples, std::size_t frames,
                      const AudioFormat& format) override;

    // Drains the encoders and completes the file; false with `error` set
    // when anything failed along the way.
    bool finish(std::string& error);

    std::uint64_t framesWritten() const;
    std::uint64_t framesRepeated() const; // frames that repeat the picture before

private:
    explicit VideoWriter(std::unique_ptr<VideoEncoder> encoder);
    std::unique_ptr<VideoEncoder> encoder_;
};

} // namespace retrace
