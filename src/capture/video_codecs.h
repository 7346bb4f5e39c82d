// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The codecs a video is written with, and the files each of them goes into.
#include <string>

namespace retrace {

enum class VideoCodec {
    Zmbv, // lossless, the default: 256 colours and a palette a frame, coding only what changed;
          // PCM sound in AVI, FLAC in Matroska
    Ffv1, // lossless in RGB, every frame on its own; PCM in AVI and QuickTime, FLAC in Matroska
    H264, // H.264 (x264) with AAC sound in MP4, for players everywhere
};

// The picture size a codec gets unless asked otherwise: 720 x 400 for the
// lossless ones, 1600 x 1200 for H.264, whose colours are stored at half the
// resolution and need the room.
void defaultVideoSize(VideoCodec codec, int& width, int& height);

// The encoders the FFmpeg libraries of this system offer for `codec`, or an
// explanation of what is missing.
bool videoCodecAvailable(VideoCodec codec, std::string& missing);

// libavformat's and libavcodec's names for what a file holds.
struct CodecChoice {
    const char* container = nullptr;
    const char* video = nullptr;
    const char* audio = nullptr;
};

// The container comes from the file's extension, the codec from the option;
// false with `error` set when the two do not go together.
bool chooseFormat(const std::string& path, VideoCodec codec, CodecChoice& choice, std::string& error);

} // namespace retrace
