#pragma once
// Writes a headless run to one video file with sound: every frame boundary
// becomes one frame at its exact place on the 70.086 Hz clock, in one fixed
// picture size through every mode change, shown at 4:3 by its aspect ratio.
#include <cstdint>
#include <memory>
#include <string>

#include "display/frame_clock.h"
#include "music/frame_audio.h"

namespace retrace {

enum class VideoCodec {
    Zmbv, // lossless, the default: 256 colours and a palette a frame, coding only what changed;
          // PCM sound in AVI, FLAC in Matroska
    Ffv1, // lossless in RGB, every frame on its own; PCM in AVI and QuickTime, FLAC in Matroska
    H264, // H.264 (x264) with AAC sound in MP4, for players everywhere
};

struct VideoSettings {
    std::string path;
    VideoCodec codec = VideoCodec::Zmbv;
    std::uint64_t firstBoundary = 1; // the boundary shown as the video's first frame
    int width = 0;                   // the picture; 0 for the codec's own (see defaultVideoSize)
    int height = 0;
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
    std::uint64_t framesRepeated() const; // frames that repeat the picture before

private:
    explicit VideoWriter(std::unique_ptr<VideoEncoder> encoder);
    std::unique_ptr<VideoEncoder> encoder_;
};

// The picture size a codec gets unless asked otherwise: 720 x 400 for the
// lossless ones, 1600 x 1200 for H.264, whose colours are stored at half the
// resolution and need the room.
void defaultVideoSize(VideoCodec codec, int& width, int& height);

// The encoders the FFmpeg libraries of this system offer for `codec`, or an
// explanation of what is missing.
bool videoCodecAvailable(VideoCodec codec, std::string& missing);

} // namespace retrace
