#include "capture/video_writer.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "capture/scaler.h"
#include "display/presenter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace retrace {

namespace {

// One frame lasts 800 * 449 dots of the 25.175 MHz dot clock.
constexpr AVRational FrameDuration{int(FrameRateDenominator), int(FrameRateNumerator)};
constexpr AVRational FrameRate{int(FrameRateNumerator), int(FrameRateDenominator)};
constexpr int AudioRate = FrameAudioRenderer::DeviceRate;
constexpr int AudioChannels = 2;

// Sample at which `frames` frames after the video's first frame fall.
std::int64_t samplesAfterFrames(std::uint64_t frames)
{
    return std::int64_t(frames * std::uint64_t(FrameRateDenominator) * std::uint64_t(AudioRate) /
                        std::uint64_t(FrameRateNumerator));
}

std::string avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

struct CodecChoice {
    const char* container;  // libavformat's name
    const char* video;
    const char* audio;
};

// The container comes from the file's extension; the codec from the option.
bool chooseFormat(const std::string& path, VideoCodec codec, CodecChoice& choice, std::string& error)
{
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (codec == VideoCodec::Lossless) {
        if (ext == ".mkv")
            choice = {"matroska", "ffv1", "flac"};
        else if (ext == ".mov")
            choice = {"mov", "ffv1", "pcm_s16le"};
        else {
            error = "the lossless video goes into a .mkv (Matroska) or .mov (QuickTime) file, not '" + path + "'";
            return false;
        }
    } else {
        if (ext == ".mp4")
            choice = {"mp4", "libx264", "aac"};
        else if (ext == ".mkv")
            choice = {"matroska", "libx264", "aac"};
        else if (ext == ".mov")
            choice = {"mov", "libx264", "aac"};
        else {
            error = "the H.264 video goes into a .mp4, .mkv or .mov file, not '" + path + "'";
            return false;
        }
    }
    return true;
}

struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct ScaleFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;

} // namespace

bool videoCodecAvailable(VideoCodec codec, std::string& missing)
{
    const char* video = codec == VideoCodec::Lossless ? "ffv1" : "libx264";
    const char* audio = codec == VideoCodec::Lossless ? "flac" : "aac";
    missing.clear();
    for (const char* name : {video, audio})
        if (!avcodec_find_encoder_by_name(name))
            missing += std::string(missing.empty() ? "" : ", ") + name;
    if (missing.empty())
        return true;
    missing = "this system's FFmpeg libraries have no encoder for " + missing +
              (codec == VideoCodec::H264 ? "; the lossless video (FFV1, the default) needs none of them" : "");
    return false;
}

class VideoEncoder {
public:
    ~VideoEncoder()
    {
        if (format_) {
            if (!(format_->oformat->flags & AVFMT_NOFILE) && format_->pb)
                avio_closep(&format_->pb);
            avformat_free_context(format_);
        }
    }

    bool open(const VideoSettings& settings, std::string& error);
    void addFrame(std::uint64_t boundary, const DisplayState& shown);
    void addAudio(std::uint64_t boundary, const std::int16_t* samples, std::size_t frames, const AudioFormat& format);
    bool finish(std::string& error);

    std::uint64_t frames = 0;
    std::uint64_t repeated = 0;

private:
    bool openVideo(const char* name, int threads);
    bool openAudio(const char* name);
    void fail(const std::string& what, int code)
    {
        if (error_.empty())
            error_ = what + (code < 0 ? ": " + avError(code) : std::string());
    }
    void drain(AVCodecContext* codec, AVStream* stream, bool keepLast);
    void write(AVPacket* packet, AVCodecContext* codec, AVStream* stream);
    void encodeAudio(bool final);

    VideoSettings settings_;
    std::string error_;
    AVFormatContext* format_ = nullptr;
    CodecPtr video_;
    CodecPtr audio_;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
    FramePtr picture_;   // what the encoder takes
    FramePtr rgb_;       // the scaled frame, when the encoder wants another pixel format
    std::unique_ptr<SwsContext, ScaleFree> convert_;
    FramePtr sound_;
    PacketPtr packet_;
    PacketPtr last_;     // the previous frame's packet, for repeats
    bool intraOnly_ = false;
    ScreenScaler scaler_{VideoWidth, VideoHeight}; // set to the settings' size on open
    FrameImage image_;
    FrameImage previous_;
    bool havePrevious_ = false;

    std::vector<std::int16_t> pending_; // interleaved stereo not yet encoded
    std::int64_t audioNext_ = -1;       // pts of pending_'s first sample; -1 before any sound
    int audioFrameSize_ = 1024;
};

bool VideoEncoder::openVideo(const char* name, int threads)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    video_.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = video_.get();
    c->width = settings_.width;
    c->height = settings_.height;
    c->time_base = FrameDuration;
    c->framerate = FrameRate;
    c->sample_aspect_ratio = {1, 1};
    c->thread_count = threads;
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    if (format_->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (settings_.codec == VideoCodec::Lossless) {
        // Every frame a key frame: a frame that repeats the one before can be
        // stored as a copy of its packet. Slices let both cores work on a frame.
        c->pix_fmt = AV_PIX_FMT_0RGB32;
        c->gop_size = 1;
        c->level = 3;
        c->slices = 4;
        c->thread_type = FF_THREAD_SLICE;
        av_opt_set_int(c->priv_data, "slicecrc", 0, 0);
        intraOnly_ = true;
    } else {
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->colorspace = AVCOL_SPC_BT709;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        c->color_range = AVCOL_RANGE_MPEG;
        av_opt_set(c->priv_data, "preset", "veryfast", 0);
        av_opt_set(c->priv_data, "crf", "16", 0);
        c->gop_size = 280; // a key frame every 4 seconds
    }
    int rc = avcodec_open2(c, codec, nullptr);
    if (rc < 0) {
        fail(std::string("cannot open the ") + name + " encoder", rc);
        return false;
    }
    videoStream_ = avformat_new_stream(format_, nullptr);
    videoStream_->time_base = FrameDuration;
    videoStream_->avg_frame_rate = FrameRate;
    videoStream_->r_frame_rate = FrameRate;
    videoStream_->sample_aspect_ratio = c->sample_aspect_ratio;
    avcodec_parameters_from_context(videoStream_->codecpar, c);

    picture_.reset(av_frame_alloc());
    picture_->format = c->pix_fmt;
    picture_->width = c->width;
    picture_->height = c->height;
    if ((rc = av_frame_get_buffer(picture_.get(), 0)) < 0) {
        fail("cannot allocate a video frame", rc);
        return false;
    }
    if (c->pix_fmt != AV_PIX_FMT_0RGB32) {
        rgb_.reset(av_frame_alloc());
        rgb_->format = AV_PIX_FMT_0RGB32;
        rgb_->width = c->width;
        rgb_->height = c->height;
        if ((rc = av_frame_get_buffer(rgb_.get(), 0)) < 0) {
            fail("cannot allocate a video frame", rc);
            return false;
        }
        convert_.reset(sws_getContext(c->width, c->height, AV_PIX_FMT_0RGB32, c->width, c->height, c->pix_fmt,
                                      SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr));
        if (!convert_) {
            fail("cannot set up the colour conversion", 0);
            return false;
        }
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(convert_.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    return true;
}

bool VideoEncoder::openAudio(const char* name)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    audio_.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = audio_.get();
    c->sample_rate = AudioRate;
    av_channel_layout_default(&c->ch_layout, AudioChannels);
    c->sample_fmt = settings_.codec == VideoCodec::Lossless ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
    c->time_base = {1, AudioRate};
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    if (settings_.codec == VideoCodec::H264)
        c->bit_rate = 192'000;
    if (format_->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = avcodec_open2(c, codec, nullptr);
    if (rc < 0) {
        fail(std::string("cannot open the ") + name + " encoder", rc);
        return false;
    }
    if (c->frame_size > 0)
        audioFrameSize_ = c->frame_size;
    audioStream_ = avformat_new_stream(format_, nullptr);
    audioStream_->time_base = c->time_base;
    avcodec_parameters_from_context(audioStream_->codecpar, c);

    sound_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    return true;
}

bool VideoEncoder::open(const VideoSettings& settings, std::string& error)
{
    settings_ = settings;
    scaler_ = ScreenScaler(settings.width, settings.height);
    CodecChoice choice{};
    if (!chooseFormat(settings.path, settings.codec, choice, error))
        return false;
    if (!videoCodecAvailable(settings.codec, error))
        return false;
    int rc = avformat_alloc_output_context2(&format_, nullptr, choice.container, settings.path.c_str());
    if (rc < 0 || !format_) {
        error = "cannot set up a " + std::string(choice.container) + " file: " + avError(rc);
        return false;
    }
    format_->flags |= AVFMT_FLAG_BITEXACT;
    if (!openVideo(choice.video, settings.threads) || !openAudio(choice.audio)) {
        error = error_;
        return false;
    }
    if ((rc = avio_open(&format_->pb, settings.path.c_str(), AVIO_FLAG_WRITE)) < 0) {
        error = "cannot write video file '" + settings.path + "': " + avError(rc);
        return false;
    }
    if ((rc = avformat_write_header(format_, nullptr)) < 0) {
        error = "cannot write the header of '" + settings.path + "': " + avError(rc);
        return false;
    }
    return true;
}

void VideoEncoder::write(AVPacket* packet, AVCodecContext* codec, AVStream* stream)
{
    packet->stream_index = stream->index;
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    const int rc = av_interleaved_write_frame(format_, packet);
    if (rc < 0)
        fail("cannot write to '" + settings_.path + "'", rc);
}

void VideoEncoder::drain(AVCodecContext* codec, AVStream* stream, bool keepLast)
{
    for (;;) {
        const int rc = avcodec_receive_packet(codec, packet_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return;
        if (rc < 0) {
            fail("the encoder failed", rc);
            return;
        }
        if (keepLast)
            last_.reset(av_packet_clone(packet_.get()));
        write(packet_.get(), codec, stream);
    }
}

void VideoEncoder::addFrame(std::uint64_t boundary, const DisplayState& shown)
{
    if (!error_.empty() || boundary < settings_.firstBoundary)
        return;
    presentFrame(shown, boundary, image_);
    const std::int64_t pts = std::int64_t(boundary - settings_.firstBoundary);
    ++frames;
    if (intraOnly_ && havePrevious_ && last_ && image_.width == previous_.width && image_.pixels == previous_.pixels) {
        // The same picture again: the previous frame's packet stands on its own.
        ++repeated;
        PacketPtr copy(av_packet_clone(last_.get()));
        copy->pts = copy->dts = pts;
        copy->duration = 1;
        write(copy.get(), video_.get(), videoStream_);
        return;
    }
    std::swap(previous_, image_);
    havePrevious_ = true;

    AVFrame* target = rgb_ ? rgb_.get() : picture_.get();
    int rc = av_frame_make_writable(picture_.get());
    if (rc < 0) {
        fail("cannot allocate a video frame", rc);
        return;
    }
    scaler_.scale(previous_, target->data[0], target->linesize[0]);
    if (convert_)
        sws_scale(convert_.get(), rgb_->data, rgb_->linesize, 0, rgb_->height, picture_->data, picture_->linesize);
    picture_->pts = pts;
    picture_->pkt_duration = 1;
    if ((rc = avcodec_send_frame(video_.get(), picture_.get())) < 0) {
        fail("the video encoder failed", rc);
        return;
    }
    drain(video_.get(), videoStream_, intraOnly_);
}

void VideoEncoder::addAudio(std::uint64_t boundary, const std::int16_t* samples, std::size_t count,
                            const AudioFormat& format)
{
    // The sound up to boundary b is heard while frame b - 1 is on the screen;
    // what comes before the video's first frame is left out.
    if (!error_.empty() || boundary <= settings_.firstBoundary || count == 0)
        return;
    if (format.rate != AudioRate || format.channels < 1 || format.channels > 2) {
        fail("the sound is not 48 kHz mono or stereo", 0);
        return;
    }
    if (audioNext_ < 0)
        audioNext_ = samplesAfterFrames(boundary - 1 - settings_.firstBoundary);
    const std::size_t at = pending_.size();
    pending_.resize(at + count * AudioChannels);
    if (format.channels == 2)
        std::memcpy(&pending_[at], samples, count * AudioChannels * sizeof(std::int16_t));
    else
        for (std::size_t i = 0; i < count; ++i)
            pending_[at + 2 * i] = pending_[at + 2 * i + 1] = samples[i];
    encodeAudio(false);
}

void VideoEncoder::encodeAudio(bool final)
{
    AVCodecContext* c = audio_.get();
    const bool shortLastFrame = c->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    std::size_t used = 0;
    const std::size_t have = pending_.size() / AudioChannels;
    while (error_.empty() && have - used > 0 && (have - used >= std::size_t(audioFrameSize_) || final)) {
        std::size_t n = std::min(have - used, std::size_t(audioFrameSize_));
        const std::size_t padded = shortLastFrame ? n : std::size_t(audioFrameSize_);
        AVFrame* f = sound_.get();
        av_frame_unref(f);
        f->format = c->sample_fmt;
        f->nb_samples = int(padded);
        f->sample_rate = AudioRate;
        av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
        int rc = av_frame_get_buffer(f, 0);
        if (rc < 0) {
            fail("cannot allocate a sound frame", rc);
            return;
        }
        const std::int16_t* in = &pending_[used * AudioChannels];
        if (c->sample_fmt == AV_SAMPLE_FMT_S16) {
            auto* out = reinterpret_cast<std::int16_t*>(f->data[0]);
            std::memcpy(out, in, n * AudioChannels * sizeof(std::int16_t));
            std::fill(out + n * AudioChannels, out + padded * AudioChannels, std::int16_t(0));
        } else {
            for (int ch = 0; ch < AudioChannels; ++ch) {
                auto* out = reinterpret_cast<float*>(f->data[ch]);
                for (std::size_t i = 0; i < padded; ++i)
                    out[i] = i < n ? float(in[i * AudioChannels + std::size_t(ch)]) / 32768.0f : 0.0f;
            }
        }
        f->pts = audioNext_;
        audioNext_ += std::int64_t(n);
        used += n;
        if ((rc = avcodec_send_frame(c, f)) < 0) {
            fail("the sound encoder failed", rc);
            return;
        }
        drain(c, audioStream_, false);
    }
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(used * AudioChannels));
}

bool VideoEncoder::finish(std::string& error)
{
    if (error_.empty()) {
        // Silence under whatever the sound does not reach: the last frame,
        // or the whole video of a run without music.
        if (audioNext_ < 0)
            audioNext_ = 0;
        const std::int64_t end = samplesAfterFrames(frames);
        const std::int64_t missing = end - audioNext_ - std::int64_t(pending_.size() / AudioChannels);
        if (missing > 0)
            pending_.resize(pending_.size() + std::size_t(missing) * AudioChannels, 0);
        encodeAudio(true);
        avcodec_send_frame(audio_.get(), nullptr);
        drain(audio_.get(), audioStream_, false);
        avcodec_send_frame(video_.get(), nullptr);
        drain(video_.get(), videoStream_, false);
        const int rc = av_write_trailer(format_);
        if (rc < 0)
            fail("cannot complete '" + settings_.path + "'", rc);
        const int closed = avio_closep(&format_->pb);
        if (closed < 0)
            fail("cannot write to '" + settings_.path + "'", closed);
    }
    error = error_;
    return error_.empty();
}

VideoWriter::VideoWriter(std::unique_ptr<VideoEncoder> encoder) : encoder_(std::move(encoder)) {}
VideoWriter::~VideoWriter() = default;

std::unique_ptr<VideoWriter> VideoWriter::open(const VideoSettings& settings, std::string& error)
{
    av_log_set_level(AV_LOG_ERROR); // the encoders' chatter is not for the viewer
    auto encoder = std::make_unique<VideoEncoder>();
    if (!encoder->open(settings, error))
        return nullptr;
    return std::unique_ptr<VideoWriter>(new VideoWriter(std::move(encoder)));
}

void VideoWriter::onFrameBoundary(std::uint64_t boundary, const DisplayState& shown)
{
    encoder_->addFrame(boundary, shown);
}

void VideoWriter::onFrameAudio(std::uint64_t boundary, const std::int16_t* samples, std::size_t frames,
                               const AudioFormat& format)
{
    encoder_->addAudio(boundary, samples, frames, format);
}

bool VideoWriter::finish(std::string& error) { return encoder_->finish(error); }
std::uint64_t VideoWriter::framesWritten() const { return encoder_->frames; }
std::uint64_t VideoWriter::framesRepeated() const { return encoder_->repeated; }

} // namespace retrace
