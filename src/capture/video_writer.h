#pragma once
// Writes a headless run to one video file with sound: every frame boundary
// becomes one frame at its exact place on the 70.086 Hz clock, in one fixed
// 4:3 picture size through every mode change.
#include <cstdint>
#include <memory>
#include <string>

#include "display/frame_clock.h"
#include "music/frame_audio.h"

namespace retrace {

enum class VideoCodec {
    Lossless, // FFV1 with the exact colours; FLAC sound in Matroska, PCM in QuickTime
    H264,     // H.264 (x264) with AAC sound in MP4, for players everywhere
};

struct VideoSettings {
    std::string path;
    VideoCodec codec = VideoCodec::Lossless;
    std::uint64_t firstBoundary = 1; // the boundary shown as the video's first frame
    int width = 1600;                // the picture, 4:3; see ScreenScaler
    int height = 1200;
    int threads = 2;                 // encoder threads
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
    std::uint64_t framesRepeated() const; // frames stored as a copy of the one before

private:
    explicit VideoWriter(std::unique_ptr<VideoEncoder> encoder);
    std::unique_ptr<VideoEncoder> encoder_;
};

// The encoders the FFmpeg libraries of this system offer for `codec`, or an
// explanation of what is missing.
bool videoCodecAvailable(VideoCodec codec, std::string& missing);

} // namespace retrace
