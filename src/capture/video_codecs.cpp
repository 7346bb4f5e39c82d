// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/video_codecs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include "capture/scaler.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace retrace {

namespace {

// An enum value outside the three listed gives an empty name.
const char* encoderName(VideoCodec codec)
{
    switch (codec) {
    case VideoCodec::Zmbv: return "zmbv";
    case VideoCodec::Ffv1: return "ffv1";
    case VideoCodec::H264: return "libx264";
    }
    return "";
}

} // namespace

// The extension is matched without regard to case, so ".AVI" selects the same pairing as ".avi".
// The first row with the same codec and extension wins. The extensions of that codec's rows that
// did not match are gathered in table order for the message.
bool chooseFormat(const std::string& path, VideoCodec codec, CodecChoice& choice, std::string& error)
{
    struct Pairing {
        VideoCodec codec;
        const char* extension;
        CodecChoice choice;
    };
    // AVI and QuickTime keep the frame rate exactly; Matroska counts time in
    // milliseconds and places each frame to the nearest one.
    static const Pairing pairings[] = {
        {VideoCodec::Zmbv, ".avi", {"avi", "zmbv", "pcm_s16le"}},
        {VideoCodec::Zmbv, ".mkv", {"matroska", "zmbv", "flac"}},
        {VideoCodec::Ffv1, ".mkv", {"matroska", "ffv1", "flac"}},
        {VideoCodec::Ffv1, ".mov", {"mov", "ffv1", "pcm_s16le"}},
        {VideoCodec::Ffv1, ".avi", {"avi", "ffv1", "pcm_s16le"}},
        {VideoCodec::H264, ".mp4", {"mp4", "libx264", "aac"}},
        {VideoCodec::H264, ".mkv", {"matroska", "libx264", "aac"}},
        {VideoCodec::H264, ".mov", {"mov", "libx264", "aac"}},
    };
    // A path with no extension gives an empty string, which matches no row.
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    std::vector<std::string> allowed;
    for (const Pairing& p : pairings) {
        if (p.codec != codec)
            continue;
        if (ext == p.extension) {
            choice = p.choice;
            return true;
        }
        allowed.push_back(p.extension);
    }
    // The names are indexed by the enum's value, so they follow its order: Zmbv, Ffv1, H264.
    const char* names[] = {"ZMBV", "FFV1", "H.264"};
    std::string list;
    for (std::size_t i = 0; i < allowed.size(); ++i)
        list += (i == 0 ? "" : i + 1 == allowed.size() ? " or " : ", ") + allowed[i];
    error = std::string("the ") + names[int(codec)] + " video goes into a " + list + " file, not '" + path + "'";
    return false;
}

void defaultVideoSize(VideoCodec codec, int& width, int& height)
{
    // Only H.264 gets the large size; both lossless codecs get the paletted size.
    const bool large = codec == VideoCodec::H264;
    width = large ? LargeVideoWidth : PalettedVideoWidth;
    height = large ? LargeVideoHeight : PalettedVideoHeight;
}

// ZMBV needs only the sound encoder, and the other codecs also need their video encoder. The
// missing names are joined by commas, so H.264 lacking both gives "libx264, aac". On success,
// `missing` is left empty.
bool videoCodecAvailable(VideoCodec codec, std::string& missing)
{
    // ZMBV is coded here (ZmbvCoder); the others need libavcodec's encoders.
    std::vector<const char*> needed;
    if (codec != VideoCodec::Zmbv)
        needed.push_back(encoderName(codec));
    needed.push_back(codec == VideoCodec::H264 ? "aac" : "pcm_s16le");
    missing.clear();
    for (const char* name : needed)
        if (!avcodec_find_encoder_by_name(name))
            missing += std::string(missing.empty() ? "" : ", ") + name;
    if (missing.empty())
        return true;
    // The hint about the lossless default is appended only when the H.264 check fails.
    missing = "this system's FFmpeg libraries have no encoder for " + missing +
              (codec == VideoCodec::H264 ? "; the lossless video (ZMBV, the default) needs none of them" : "");
    return false;
}

} // namespace retrace
