// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/video_writer.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <system_error>
#include <vector>

#include "capture/ffmpeg_handles.h"
#include "capture/paletted_intervals.h"
#include "capture/scaler.h"
#include "capture/yuv_planes.h"
#include "display/presenter.h"
#include "display/vga_look.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace retrace {

namespace {

// One frame lasts 800 * 449 dots of the 25.175 MHz dot clock.
// In lowest terms, 1,796 / 125,875 s: containers that keep times in 32 bits
// (QuickTime) count the whole show in the frame's own units without overflow.
constexpr std::int64_t FrameRateDivisor = std::gcd(FrameRateNumerator, FrameRateDenominator);
constexpr AVRational FrameDuration{int(FrameRateDenominator / FrameRateDivisor), int(FrameRateNumerator / FrameRateDivisor)};
constexpr AVRational FrameRate{int(FrameRateNumerator / FrameRateDivisor), int(FrameRateDenominator / FrameRateDivisor)};
constexpr int AudioRate = FrameAudioRenderer::DeviceRate;
constexpr int AudioChannels = 2;

// Sample at which `frames` frames after the video's first frame fall.
std::int64_t samplesAfterFrames(std::uint64_t frames)
{
    return std::int64_t(sampleAtBoundary(frames, AudioRate));
}

// Whether two pictures look the same.
bool samePicture(const IndexedFrame& a, const IndexedFrame& b)
{
    return a.width == b.width && a.height == b.height && a.palette == b.palette && a.pixels == b.pixels;
}

} // namespace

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
    void addIndexedFrame(std::int64_t pts, std::uint64_t boundary, const DisplayState& shown);
    bool repeatLastPacket(std::int64_t pts);
    bool makePictureWritable();
    void sendPicture(std::int64_t pts);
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
    // Tells the encoder that no more frames come and writes what it still holds.
    void flush(AVCodecContext* codec, AVStream* stream, const char* failure)
    {
        const int rc = avcodec_send_frame(codec, nullptr);
        if (rc < 0)
            fail(failure, rc);
        else
            drain(codec, stream, false);
    }
    void write(AVPacket* packet, AVCodecContext* codec, AVStream* stream);
    void encodeAudio(bool final);
    void writeReady()
    {
        if (intervals_ && !intervals_->error().empty())
            fail(intervals_->error(), 0);
        for (PacketPtr& p : ready_)
            if (error_.empty())
                write(p.get(), video_.get(), videoStream_);
        ready_.clear();
    }

    VideoSettings settings_;
    std::string error_;
    AVFormatContext* format_ = nullptr;
    CodecPtr video_;
    CodecPtr audio_;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
    FramePtr picture_;   // what the encoder takes
    FramePtr sound_;
    PacketPtr packet_;
    PacketPtr last_;     // the previous frame's packet, for repeats
    bool intraOnly_ = false;
    bool paletted_ = false; // the encoder takes colour indices and a palette
    ScreenScaler scaler_{0, 0}; // set to the settings' size on open
    FrameImage image_;
    FrameImage previous_;
    std::unique_ptr<PalettedIntervals> intervals_;
    std::shared_ptr<IndexedFrame> indexed_;
    std::shared_ptr<const IndexedFrame> previousIndexed_;
    std::vector<PacketPtr> ready_; // coded by the workers, to be written
    std::unique_ptr<VgaLook> look_;
    IndexedFrame shownFrame_;          // the H.264 and look paths: this boundary's picture
    IndexedFrame previousFrame_;       // and the one before
    bool havePreviousFrame_ = false;
    std::vector<std::uint8_t> scaledIndices_; // the sharp picture's indices at the video's size
    YuvPalette yuvPalette_;
    bool havePrevious_ = false;

    std::vector<std::int16_t> pending_; // interleaved stereo not yet encoded
    std::int64_t audioNext_ = -1;       // pts of pending_'s first sample; -1 before any sound
    int audioFrameSize_ = 1024;
};

bool VideoEncoder::openVideo(const char* name, int threads)
{
    // ZMBV is coded here (see ZmbvCoder); the context only describes it.
    paletted_ = settings_.codec == VideoCodec::Zmbv;
    const AVCodec* codec = paletted_ ? nullptr : avcodec_find_encoder_by_name(name);
    video_ = paletted_ ? PalettedIntervals::describe(settings_.width, settings_.height)
                       : CodecPtr(avcodec_alloc_context3(codec));
    if (!video_) {
        fail("cannot allocate the video encoder", 0);
        return false;
    }
    AVCodecContext* c = video_.get();
    c->width = settings_.width;
    c->height = settings_.height;
    c->time_base = FrameDuration;
    c->framerate = FrameRate;
    // Whatever the size, the picture is shown 4:3 as on the monitor.
    av_reduce(&c->sample_aspect_ratio.num, &c->sample_aspect_ratio.den, 4 * std::int64_t(c->height),
              3 * std::int64_t(c->width), 1 << 30);
    c->thread_count = threads;
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    if (format_->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (paletted_) {
        // Each frame codes only the blocks that changed since the one before,
        // and a palette change as the change alone, so the show's colour
        // fades and cycles cost next to nothing.
        try {
            intervals_ = std::make_unique<PalettedIntervals>(c->width, c->height, threads, settings_.workerHook);
        } catch (const std::system_error& e) {
            fail(std::string("cannot start the video's worker threads: ") + e.what(), 0);
            return false;
        }
    } else if (settings_.codec == VideoCodec::Ffv1) {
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
        // Measured on the show at 1440x1080 (docs/performance.md): the
        // fastest motion search and sub-pixel refinement take 40 % less time
        // than "veryfast" alone for the same luma PSNR and a 10 % larger file;
        // the faster presets' files grow by 75 % and more. The lookahead runs
        // in step with the frames: on a thread of its own its decisions
        // depended on its timing, and the same run gave different files.
        // In step, it is work the frame threads wait for, so it is kept
        // short: five frames and a fixed pattern of B-frames (0.2 dB less
        // luma, a smaller file, 15 % less wall time), with x264's own count
        // of frame threads.
        av_opt_set(c->priv_data, "preset", "veryfast", 0);
        av_opt_set(c->priv_data, "x264-params", "subme=1:me=dia:sync-lookahead=0:rc-lookahead=5:b-adapt=0", 0);
        c->thread_count = 0;
        av_opt_set(c->priv_data, "crf", "16", 0);
        c->gop_size = 280; // a key frame every 4 seconds
    }
    int rc = paletted_ ? 0 : avcodec_open2(c, codec, nullptr);
    if (rc < 0) {
        fail(std::string("cannot open the ") + name + " encoder", rc);
        return false;
    }
    videoStream_ = avformat_new_stream(format_, nullptr);
    if (!videoStream_) {
        fail("cannot allocate the video stream", 0);
        return false;
    }
    videoStream_->time_base = FrameDuration;
    videoStream_->avg_frame_rate = FrameRate;
    videoStream_->r_frame_rate = FrameRate;
    videoStream_->sample_aspect_ratio = c->sample_aspect_ratio;
    if ((rc = avcodec_parameters_from_context(videoStream_->codecpar, c)) < 0) {
        fail("cannot describe the video stream", rc);
        return false;
    }

    if (paletted_)
        return true; // the workers keep their own frames
    picture_.reset(av_frame_alloc());
    if (!picture_) {
        fail("cannot allocate a video frame", 0);
        return false;
    }
    picture_->format = c->pix_fmt;
    picture_->width = c->width;
    picture_->height = c->height;
    if ((rc = av_frame_get_buffer(picture_.get(), 0)) < 0) {
        fail("cannot allocate a video frame", rc);
        return false;
    }
    if (settings_.vgaLook)
        look_ = std::make_unique<VgaLook>(c->width, c->height);
    else if (c->pix_fmt != AV_PIX_FMT_0RGB32)
        scaledIndices_.resize(std::size_t(c->width) * std::size_t(c->height));
    return true;
}

bool VideoEncoder::openAudio(const char* name)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    audio_.reset(avcodec_alloc_context3(codec));
    if (!audio_) {
        fail("cannot allocate the sound encoder", 0);
        return false;
    }
    AVCodecContext* c = audio_.get();
    c->sample_rate = AudioRate;
    av_channel_layout_default(&c->ch_layout, AudioChannels);
    c->sample_fmt = settings_.codec == VideoCodec::H264 ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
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
    if (!audioStream_) {
        fail("cannot allocate the sound stream", 0);
        return false;
    }
    audioStream_->time_base = c->time_base;
    if ((rc = avcodec_parameters_from_context(audioStream_->codecpar, c)) < 0) {
        fail("cannot describe the sound stream", rc);
        return false;
    }

    sound_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!sound_ || !packet_) {
        fail("cannot allocate the sound encoder's frame", 0);
        return false;
    }
    return true;
}

bool VideoEncoder::open(const VideoSettings& settings, std::string& error)
{
    settings_ = settings;
    if (settings_.width <= 0 || settings_.height <= 0)
        defaultVideoSize(settings_.codec, settings_.width, settings_.height);
    scaler_ = ScreenScaler(settings_.width, settings_.height);
    CodecChoice choice{};
    if (!chooseFormat(settings.path, settings.codec, choice, error))
        return false;
    if (!videoCodecAvailable(settings.codec, error))
        return false;
    if (!avcodec_find_encoder_by_name(choice.audio)) {
        error = std::string("this system's FFmpeg libraries have no encoder for ") + choice.audio;
        return false;
    }
    int rc = avformat_alloc_output_context2(&format_, nullptr, choice.container, settings.path.c_str());
    if (rc < 0 || !format_) {
        error = "cannot set up a " + std::string(choice.container) + " file: " + avError(rc);
        return false;
    }
    format_->flags |= AVFMT_FLAG_BITEXACT;
    // The video comes from the workers an interval late: hold the sound back
    // until the frames it goes with are there, so the file stays interleaved.
    format_->max_interleave_delta = 0;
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
        if (keepLast) {
            last_.reset(av_packet_clone(packet_.get()));
            if (!last_) {
                fail("cannot allocate a video packet", 0);
                return;
            }
        }
        write(packet_.get(), codec, stream);
    }
}

void VideoEncoder::addFrame(std::uint64_t boundary, const DisplayState& shown)
{
    if (!error_.empty() || boundary < settings_.firstBoundary)
        return;
    const std::int64_t pts = std::int64_t(boundary - settings_.firstBoundary);
    ++frames;
    if (paletted_) {
        if (!indexed_)
            indexed_ = std::make_shared<IndexedFrame>();
        presentIndexedFrame(shown, boundary, *indexed_);
        if (previousIndexed_ && samePicture(*indexed_, *previousIndexed_)) {
            ++repeated; // the same picture again, held once
        } else {
            previousIndexed_ = std::move(indexed_);
        }
        intervals_->add(pts, previousIndexed_, ready_);
        writeReady();
        return;
    }
    if (look_ || settings_.codec == VideoCodec::H264) {
        addIndexedFrame(pts, boundary, shown);
        return;
    }
    presentFrame(shown, boundary, image_);
    const bool same = havePrevious_ && image_.width == previous_.width && image_.pixels == previous_.pixels;
    if (!same)
        std::swap(previous_, image_);
    havePrevious_ = true;
    if (same) {
        ++repeated;
        if (repeatLastPacket(pts))
            return;
    }

    if (!makePictureWritable())
        return;
    scaler_.scale(previous_, picture_->data[0], picture_->linesize[0]);
    sendPicture(pts);
}

// A frame the encoder still holds is copied here, picture and all.
bool VideoEncoder::makePictureWritable()
{
    const int rc = av_frame_make_writable(picture_.get());
    if (rc < 0)
        fail("cannot allocate a video frame", rc);
    return rc >= 0;
}

// The picture, drawn, goes to the encoder as the frame at `pts`.
void VideoEncoder::sendPicture(std::int64_t pts)
{
    picture_->pts = pts;
    picture_->pkt_duration = 1;
    if (const int rc = avcodec_send_frame(video_.get(), picture_.get()); rc < 0) {
        fail("the video encoder failed", rc);
        return;
    }
    drain(video_.get(), videoStream_, intraOnly_);
}

// With a codec whose every frame stands on its own, a frame the same as the
// one before is the previous packet stored again. False when there is none
// to repeat and the frame must be encoded.
bool VideoEncoder::repeatLastPacket(std::int64_t pts)
{
    if (!intraOnly_ || !last_)
        return false;
    PacketPtr copy(av_packet_clone(last_.get()));
    if (!copy) {
        fail("cannot allocate a video packet", 0);
        return true;
    }
    copy->pts = copy->dts = pts;
    copy->duration = 1;
    write(copy.get(), video_.get(), videoStream_);
    return true;
}

// The sharp H.264 picture goes from the colour indices straight into the
// planes, its colours converted once a frame; the look draws into the planes
// (H.264) or in RGB (FFV1).
void VideoEncoder::addIndexedFrame(std::int64_t pts, std::uint64_t boundary, const DisplayState& shown)
{
    presentIndexedFrame(shown, boundary, shownFrame_);
    const bool same = havePreviousFrame_ && samePicture(shownFrame_, previousFrame_);
    havePreviousFrame_ = true;
    if (same) {
        ++repeated;
        if (repeatLastPacket(pts))
            return;
    } else {
        std::swap(shownFrame_, previousFrame_);
    }
    if (!makePictureWritable())
        return;
    if (!same) {
        AVFrame* p = picture_.get();
        const YuvPlanes planes{{p->data[0], p->data[1], p->data[2]}, {p->linesize[0], p->linesize[1], p->linesize[2]}};
        if (look_ && p->format == AV_PIX_FMT_0RGB32) {
            look_->draw(previousFrame_, p->data[0], p->linesize[0]);
        } else if (look_) {
            look_->draw(previousFrame_, lookPlanes(planes));
        } else {
            scaler_.scale(previousFrame_, scaledIndices_.data(), p->width);
            toYuvPalette(previousFrame_.palette, yuvPalette_);
            indicesToYuv420(scaledIndices_.data(), p->width, p->width, p->height, yuvPalette_, planes);
        }
    }
    sendPicture(pts);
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
        int rc = av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
        if (rc >= 0)
            rc = av_frame_get_buffer(f, 0);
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
        flush(audio_.get(), audioStream_, "the sound encoder failed");
        if (intervals_) {
            intervals_->finish(ready_);
            writeReady();
        } else {
            flush(video_.get(), videoStream_, "the video encoder failed");
        }
        int rc = av_write_trailer(format_);
        if (rc < 0)
            fail("cannot complete '" + settings_.path + "'", rc);
        rc = avio_closep(&format_->pb);
        if (rc < 0)
            fail("cannot write to '" + settings_.path + "'", rc);
    }
    // Every failure names the file, whatever part of the writing it was in.
    error = error_;
    if (!error.empty() && error.find("'" + settings_.path + "'") == std::string::npos)
        error = "video file '" + settings_.path + "': " + error;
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
