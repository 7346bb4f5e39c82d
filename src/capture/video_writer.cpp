#include "capture/video_writer.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/scaler.h"
#include "display/presenter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}
#include <zlib.h>

namespace retrace {

namespace {

// One frame lasts 800 * 449 dots of the 25.175 MHz dot clock.
constexpr AVRational FrameDuration{int(FrameRateDenominator), int(FrameRateNumerator)};
constexpr AVRational FrameRate{int(FrameRateNumerator), int(FrameRateDenominator)};
constexpr int AudioRate = FrameAudioRenderer::DeviceRate;
constexpr int AudioChannels = 2;
// ZMBV frames between key frames (3 s). Each stretch from one key frame to
// the next is coded on its own, so the encoder threads take turns with them.
constexpr std::size_t ZmbvKeyInterval = 210;
constexpr int ZmbvDeflateLevel = 1; // zlib's 1 (fastest) to 9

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

const char* encoderName(VideoCodec codec)
{
    switch (codec) {
    case VideoCodec::Zmbv: return "zmbv";
    case VideoCodec::Ffv1: return "ffv1";
    case VideoCodec::H264: return "libx264";
    }
    return "";
}

// The container comes from the file's extension; the codec from the option.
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
    const char* names[] = {"ZMBV", "FFV1", "H.264"};
    std::string list;
    for (std::size_t i = 0; i < allowed.size(); ++i)
        list += (i == 0 ? "" : i + 1 == allowed.size() ? " or " : ", ") + allowed[i];
    error = std::string("the ") + names[int(codec)] + " video goes into a " + list + " file, not '" + path + "'";
    return false;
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

void defaultVideoSize(VideoCodec codec, int& width, int& height)
{
    const bool large = codec == VideoCodec::H264;
    width = large ? LargeVideoWidth : PalettedVideoWidth;
    height = large ? LargeVideoHeight : PalettedVideoHeight;
}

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
    missing = "this system's FFmpeg libraries have no encoder for " + missing +
              (codec == VideoCodec::H264 ? "; the lossless video (ZMBV, the default) needs none of them" : "");
    return false;
}

// ZMBV ("zip motion blocks video") as DOS capture tools store it: 8-bit
// pixels with a 768-byte palette, compressed with one zlib stream from each
// key frame to the next. A key frame holds the palette and every pixel; any
// other frame holds the palette's change when it has one, then one entry a
// 16 x 16 block (a motion vector and whether the block changed) and the
// changed blocks XORed with the frame before. The show's pictures do not
// move in steps the blocks could follow, so every vector is zero: a block is
// either as before or sent as its difference. That keeps the coding to a
// comparison and zlib, many times faster than a motion search.
class ZmbvCoder {
public:
    static constexpr int Block = 16;

    ZmbvCoder(int width, int height)
        : width_(width), height_(height), previous_(std::size_t(width) * std::size_t(height))
    {
        zlibReady_ = deflateInit(&zlib_, ZmbvDeflateLevel) == Z_OK;
    }
    ~ZmbvCoder()
    {
        if (zlibReady_)
            deflateEnd(&zlib_);
    }
    ZmbvCoder(const ZmbvCoder&) = delete;
    ZmbvCoder& operator=(const ZmbvCoder&) = delete;

    // Codes `pixels` (width x height, `stride` bytes a row) with `palette`
    // (0x00RRGGBB) into `packet`; false when zlib fails.
    bool code(const std::uint8_t* pixels, std::ptrdiff_t stride, const std::array<std::uint32_t, 256>& palette,
              bool key, std::vector<std::uint8_t>& packet)
    {
        if (!zlibReady_)
            return false;
        std::uint8_t flags = 0;
        std::uint8_t rgb[768];
        for (std::size_t i = 0; i < 256; ++i) {
            rgb[3 * i] = std::uint8_t(palette[i] >> 16);
            rgb[3 * i + 1] = std::uint8_t(palette[i] >> 8);
            rgb[3 * i + 2] = std::uint8_t(palette[i]);
        }
        const int columns = (width_ + Block - 1) / Block;
        const int rows = (height_ + Block - 1) / Block;
        const std::size_t tableSize = (std::size_t(columns * rows) * 2 + 3) & ~std::size_t(3);
        std::size_t size = 0;
        work_.resize(768 + tableSize + std::size_t(width_) * std::size_t(height_)); // the most a frame needs
        if (key) {
            flags = KeyFrame;
            std::memcpy(work_.data(), rgb, 768);
            size = 768;
            for (int y = 0; y < height_; ++y, size += std::size_t(width_))
                std::memcpy(&work_[size], pixels + y * stride, std::size_t(width_));
            if (deflateReset(&zlib_) != Z_OK)
                return false;
        } else {
            if (std::memcmp(rgb, palette_, 768) != 0) {
                flags |= PaletteChange;
                for (; size < 768; ++size)
                    work_[size] = std::uint8_t(rgb[size] ^ palette_[size]);
            }
            const std::size_t table = size;
            size += tableSize;
            std::fill(&work_[table], &work_[size], std::uint8_t(0));
            for (int by = 0; by < rows; ++by)
                for (int bx = 0; bx < columns; ++bx)
                    if (changed(pixels, stride, bx, by)) {
                        work_[table + std::size_t(by * columns + bx) * 2] = 1; // vector 0, XORed data follows
                        size = appendDifference(pixels, stride, bx, by, size);
                    }
        }
        std::memcpy(palette_, rgb, 768);
        for (int y = 0; y < height_; ++y)
            std::memcpy(&previous_[std::size_t(y) * std::size_t(width_)], pixels + y * stride, std::size_t(width_));

        // Flags; a key frame adds version 0.1, zlib, 8 bits a pixel, 16 x 16 blocks.
        const std::uint8_t header[] = {flags, 0, 1, 1, 4, Block, Block};
        const std::size_t head = key ? sizeof header : 1;
        packet.resize(head);
        std::memcpy(packet.data(), header, head);
        packet.resize(head + deflateBound(&zlib_, uLong(size)) + 16);
        zlib_.next_in = work_.data();
        zlib_.avail_in = uInt(size);
        zlib_.next_out = packet.data() + head;
        zlib_.avail_out = uInt(packet.size() - head);
        if (deflate(&zlib_, Z_SYNC_FLUSH) != Z_OK || zlib_.avail_in != 0)
            return false;
        packet.resize(packet.size() - zlib_.avail_out);
        return true;
    }

private:
    static constexpr std::uint8_t KeyFrame = 1;
    static constexpr std::uint8_t PaletteChange = 2;

    bool changed(const std::uint8_t* pixels, std::ptrdiff_t stride, int bx, int by) const
    {
        const int x = bx * Block, w = std::min(Block, width_ - x);
        for (int y = by * Block; y < std::min((by + 1) * Block, height_); ++y)
            if (std::memcmp(pixels + y * stride + x, &previous_[std::size_t(y) * std::size_t(width_) + std::size_t(x)],
                            std::size_t(w)) != 0)
                return true;
        return false;
    }

    // The block XORed with the frame before, written at `at`; where it ends.
    std::size_t appendDifference(const std::uint8_t* pixels, std::ptrdiff_t stride, int bx, int by, std::size_t at)
    {
        const int x = bx * Block, w = std::min(Block, width_ - x);
        for (int y = by * Block; y < std::min((by + 1) * Block, height_); ++y) {
            const std::uint8_t* now = pixels + y * stride + x;
            const std::uint8_t* before = &previous_[std::size_t(y) * std::size_t(width_) + std::size_t(x)];
            for (int i = 0; i < w; ++i)
                work_[at++] = std::uint8_t(now[i] ^ before[i]);
        }
        return at;
    }

    int width_;
    int height_;
    std::vector<std::uint8_t> previous_;
    std::uint8_t palette_[768] = {};
    std::vector<std::uint8_t> work_;
    z_stream zlib_{};
    bool zlibReady_ = false;
};

// The ZMBV video coded a key-frame interval at a time on worker threads: each
// interval starts with a key frame and refers to nothing before it, so its
// packets come out the same whichever thread codes it, and they are written
// in order.
class PalettedIntervals {
public:
    using Picture = std::shared_ptr<const IndexedFrame>;

    PalettedIntervals(int width, int height, int threads) : width_(width), height_(height)
    {
        for (int i = 0; i < std::max(threads, 1); ++i)
            workers_.emplace_back([this] { work(); });
    }
    ~PalettedIntervals()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : workers_)
            t.join();
    }

    // The stream's description: coded here, not by a libavcodec encoder.
    static CodecPtr describe(int width, int height)
    {
        CodecPtr c(avcodec_alloc_context3(nullptr));
        c->codec_type = AVMEDIA_TYPE_VIDEO;
        c->codec_id = AV_CODEC_ID_ZMBV;
        c->width = width;
        c->height = height;
        c->pix_fmt = AV_PIX_FMT_PAL8;
        c->gop_size = int(ZmbvKeyInterval);
        return c;
    }

    // Takes the picture of frame `pts`; hands back in `ready` the packets of
    // every interval finished by now, in order.
    void add(std::int64_t pts, Picture picture, std::vector<PacketPtr>& ready)
    {
        if (!filling_) {
            filling_ = std::make_unique<Interval>();
            filling_->firstPts = pts;
        }
        filling_->pictures.push_back(std::move(picture));
        if (filling_->pictures.size() == ZmbvKeyInterval)
            submit();
        collect(ready, workers_.size());
    }

    // Codes what is left and hands back every packet still due.
    void finish(std::vector<PacketPtr>& ready)
    {
        if (filling_)
            submit();
        collect(ready, 0);
    }

    std::string error() const { return error_; }

private:
    struct Interval {
        std::int64_t firstPts = 0;
        std::vector<Picture> pictures;
        std::vector<PacketPtr> packets;
        std::string error;
        bool done = false;
    };

    void submit()
    {
        std::lock_guard lock(mutex_);
        queued_.push_back(filling_.get());
        order_.push_back(std::move(filling_));
        wake_.notify_one();
    }

    // Hands over finished intervals from the front; waits while more than
    // `pending` are under way, which bounds the pictures held in memory.
    void collect(std::vector<PacketPtr>& ready, std::size_t pending)
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            while (!order_.empty() && order_.front()->done) {
                Interval& front = *order_.front();
                if (error_.empty())
                    error_ = front.error;
                for (PacketPtr& p : front.packets)
                    ready.push_back(std::move(p));
                order_.pop_front();
            }
            if (order_.size() <= pending)
                return;
            finished_.wait(lock);
        }
    }

    void work()
    {
        std::vector<std::uint8_t> frame(std::size_t(width_) * std::size_t(height_));
        ScreenScaler scaler(width_, height_);
        for (;;) {
            Interval* job = nullptr;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
                if (queued_.empty())
                    return;
                job = queued_.front();
                queued_.pop_front();
            }
            code(*job, frame, scaler);
            {
                std::lock_guard lock(mutex_);
                job->done = true;
                job->pictures.clear();
            }
            finished_.notify_all();
        }
    }

    void code(Interval& job, std::vector<std::uint8_t>& frame, ScreenScaler& scaler)
    {
        ZmbvCoder coder(width_, height_);
        const IndexedFrame* shown = nullptr;
        std::vector<std::uint8_t> data;
        for (std::size_t i = 0; i < job.pictures.size(); ++i) {
            // The frame still holds the last picture scaled into it.
            if (job.pictures[i].get() != shown) {
                shown = job.pictures[i].get();
                scaler.scale(*shown, frame.data(), width_);
            }
            if (!coder.code(frame.data(), width_, shown->palette, i == 0, data)) {
                job.error = "the ZMBV video's compression failed";
                return;
            }
            PacketPtr packet(av_packet_alloc());
            if (av_new_packet(packet.get(), int(data.size())) < 0) {
                job.error = "cannot allocate a video packet";
                return;
            }
            std::memcpy(packet->data, data.data(), data.size());
            packet->pts = packet->dts = job.firstPts + std::int64_t(i);
            packet->duration = 1;
            if (i == 0)
                packet->flags |= AV_PKT_FLAG_KEY;
            job.packets.push_back(std::move(packet));
        }
    }

    int width_;
    int height_;
    std::unique_ptr<Interval> filling_;
    std::mutex mutex_;
    std::condition_variable wake_;     // an interval is queued, or the pool stops
    std::condition_variable finished_; // an interval is done
    std::deque<Interval*> queued_;     // waiting for a worker
    std::deque<std::unique_ptr<Interval>> order_; // submitted, oldest first
    bool stopping_ = false;
    std::string error_;
    std::vector<std::thread> workers_;
};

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
    FramePtr rgb_;       // the scaled frame, when the encoder wants another pixel format
    std::unique_ptr<SwsContext, ScaleFree> convert_;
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
        intervals_ = std::make_unique<PalettedIntervals>(c->width, c->height, threads);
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
        av_opt_set(c->priv_data, "preset", "veryfast", 0);
        av_opt_set(c->priv_data, "crf", "16", 0);
        c->gop_size = 280; // a key frame every 4 seconds
    }
    int rc = paletted_ ? 0 : avcodec_open2(c, codec, nullptr);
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

    if (paletted_)
        return true; // the workers keep their own frames
    picture_.reset(av_frame_alloc());
    picture_->format = c->pix_fmt;
    picture_->width = c->width;
    picture_->height = c->height;
    if ((rc = av_frame_get_buffer(picture_.get(), 0)) < 0) {
        fail("cannot allocate a video frame", rc);
        return false;
    }
    if (c->pix_fmt != AV_PIX_FMT_0RGB32 && !paletted_) {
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
    audioStream_->time_base = c->time_base;
    avcodec_parameters_from_context(audioStream_->codecpar, c);

    sound_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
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
        if (keepLast)
            last_.reset(av_packet_clone(packet_.get()));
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
        const IndexedFrame& before = previousIndexed_ ? *previousIndexed_ : IndexedFrame{};
        if (previousIndexed_ && indexed_->width == before.width && indexed_->palette == before.palette &&
            indexed_->pixels == before.pixels) {
            ++repeated; // the same picture again, held once
        } else {
            previousIndexed_ = std::move(indexed_);
        }
        intervals_->add(pts, previousIndexed_, ready_);
        writeReady();
        return;
    }
    presentFrame(shown, boundary, image_);
    const bool same = havePrevious_ && image_.width == previous_.width && image_.pixels == previous_.pixels;
    if (!same)
        std::swap(previous_, image_);
    havePrevious_ = true;
    if (same) {
        ++repeated;
        if (intraOnly_ && last_) {
            // The previous frame's packet stands on its own: store it again.
            PacketPtr copy(av_packet_clone(last_.get()));
            copy->pts = copy->dts = pts;
            copy->duration = 1;
            write(copy.get(), video_.get(), videoStream_);
            return;
        }
    }

    int rc = av_frame_make_writable(picture_.get());
    if (rc < 0) {
        fail("cannot allocate a video frame", rc);
        return;
    }
    AVFrame* target = rgb_ ? rgb_.get() : picture_.get();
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
        if (intervals_) {
            intervals_->finish(ready_);
            writeReady();
        } else {
            avcodec_send_frame(video_.get(), nullptr);
            drain(video_.get(), videoStream_, false);
        }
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
