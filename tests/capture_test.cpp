#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "capture/png_writer.h"
#include "capture/progress.h"
#include "capture/scaler.h"
#include "display/presenter.h"
#include "test_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace retrace {
namespace {

namespace fs = std::filesystem;

std::string binDir()
{
    const char* dir = std::getenv("RETRACE_BIN_DIR");
    return dir ? dir : ".";
}

std::vector<std::uint8_t> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put16(std::vector<std::uint8_t>& b, std::size_t at, unsigned v)
{
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}

// A playable S3M: one looped square-wave sample held on one channel, so the
// run has sound from its first frame.
std::vector<std::uint8_t> toneModule()
{
    constexpr std::size_t Instrument = 0x70, Pattern = 0xC0, Sample = 0x110, SampleLength = 64;
    std::vector<std::uint8_t> b(Sample + SampleLength, 0);
    std::memcpy(b.data(), "tone", 4);
    b[0x1C] = 0x1A;
    b[0x1D] = 16;
    put16(b, 0x20, 2); // orders
    put16(b, 0x22, 1); // instruments
    put16(b, 0x24, 1); // patterns
    put16(b, 0x28, 0x1320);
    put16(b, 0x2A, 2); // unsigned samples
    std::memcpy(b.data() + 0x2C, "SCRM", 4);
    b[0x30] = 64;
    b[0x31] = 6;
    b[0x32] = 125;
    b[0x33] = 0x80 | 48;
    for (int c = 0; c < 32; ++c)
        b[0x40 + c] = c == 0 ? 0 : 0xFF;
    b[0x60] = 0;
    b[0x61] = 0xFF;
    put16(b, 0x62, Instrument / 16);
    put16(b, 0x64, Pattern / 16);
    b[Instrument] = 1;
    put16(b, Instrument + 0x0E, Sample / 16);
    put16(b, Instrument + 0x10, SampleLength);
    put16(b, Instrument + 0x18, SampleLength);
    b[Instrument + 0x1C] = 64;
    b[Instrument + 0x1F] = 1;
    put16(b, Instrument + 0x20, 8363);
    std::memcpy(b.data() + Instrument + 0x4C, "SCRS", 4);
    const std::uint8_t row0[] = {0x20 | 0x40, 0x40, 1, 64, 0};
    std::copy(std::begin(row0), std::end(row0), b.begin() + Pattern + 2);
    put16(b, Pattern, unsigned(2 + sizeof row0 + 63));
    for (std::size_t i = 0; i < SampleLength; ++i)
        b[Sample + i] = i < SampleLength / 2 ? 0xE0 : 0x20;
    return b;
}

// A folder with a data file that ends at once (the show runs on, short of
// pictures) and a module that sounds.
fs::path showFolder(const std::string& name)
{
    const fs::path dir = testing::makeTempDir(name);
    testing::writeFile(dir / "KUVENDA.DAT", {});
    testing::writeFile(dir / "TOBRIS.S3M", toneModule());
    return dir;
}

struct CaptureRun {
    int exitCode = -1;
    std::string err;
};

// retrace-capture in `dir`, with its standard error kept.
CaptureRun capture(const fs::path& dir, const std::string& args)
{
    const fs::path err = dir / "stderr.txt";
    const std::string command = "cd '" + dir.string() + "' && '" + binDir() + "/retrace-capture' " + args +
                                " > /dev/null 2> '" + err.string() + "'";
    const int status = std::system(command.c_str());
    CaptureRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto bytes = readBytes(err);
    run.err.assign(bytes.begin(), bytes.end());
    return run;
}

struct Png {
    int width = 0;
    int height = 0;
    int colourType = -1;
    std::vector<std::uint8_t> pixels;  // one byte per index, or R, G, B
    std::vector<png_color> palette;
};

Png readPng(const fs::path& path)
{
    Png out;
    std::FILE* f = std::fopen(path.string().c_str(), "rb");
    if (!f)
        return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return Png{};
    }
    png_init_io(png, f);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    out.width = int(png_get_image_width(png, info));
    out.height = int(png_get_image_height(png, info));
    out.colourType = png_get_color_type(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    png_bytepp rows = png_get_rows(png, info);
    for (int y = 0; y < out.height; ++y)
        out.pixels.insert(out.pixels.end(), rows[y], rows[y] + rowBytes);
    png_colorp palette = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &palette, &count))
        out.palette.assign(palette, palette + count);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return out;
}

// A display with something different at every place: a pattern in all of
// video memory, a DAC with all 64 levels in use, a text screen full of codes.
DisplayState patternedDisplay(DisplayMode mode, std::uint16_t start)
{
    DisplayState d = makeTextModeDisplay();
    for (std::size_t i = 0; i < d.VideoMemory.size(); ++i)
        d.VideoMemory[i] = std::uint8_t(i * 7 + i / 320);
    for (std::size_t i = 0; i < d.DacPalette.size(); ++i)
        d.DacPalette[i] = std::uint8_t((i * 5) % 64);
    for (std::size_t i = 0; i < d.TextScreen.size(); ++i)
        d.TextScreen[i] = std::uint8_t(i * 13);
    d.mode = mode;
    d.DisplayStart = start;
    return d;
}

struct PngCase {
    DisplayMode mode;
    std::uint16_t start;
};

TEST(PngFrames, EachBoundaryIsThePresentedPictureWithItsDac)
{
    const fs::path dir = testing::makeTempDir("capture_png_modes");
    const PngCase cases[] = {{DisplayMode::Mode13h, 0}, {DisplayMode::Mode13h, 80}, {DisplayMode::BlockMode, 80},
                             {DisplayMode::TextMode3, 0}};
    PngFrameWriter writer(dir, 2, 5);
    writer.onFrameBoundary(1, patternedDisplay(DisplayMode::Mode13h, 0)); // before the range
    for (std::size_t k = 0; k < std::size(cases); ++k)
        writer.onFrameBoundary(2 + k, patternedDisplay(cases[k].mode, cases[k].start));
    writer.onFrameBoundary(6, patternedDisplay(DisplayMode::Mode13h, 0)); // after it
    ASSERT_FALSE(writer.failed()) << writer.error();
    EXPECT_EQ(writer.written(), 4u);
    EXPECT_FALSE(fs::exists(dir / frameFileName(1)));
    EXPECT_FALSE(fs::exists(dir / frameFileName(6)));

    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(k);
        const DisplayState d = patternedDisplay(cases[k].mode, cases[k].start);
        const Png png = readPng(dir / frameFileName(2 + k));
        if (cases[k].mode == DisplayMode::TextMode3) {
            FrameImage image;
            presentFrame(d, 2 + k, image);
            ASSERT_EQ(png.colourType, PNG_COLOR_TYPE_RGB);
            ASSERT_EQ(png.width, TextPixelWidth);
            ASSERT_EQ(png.height, TextPixelHeight);
            std::vector<std::uint8_t> rgb;
            for (std::uint32_t p : image.pixels)
                rgb.insert(rgb.end(), {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)});
            EXPECT_TRUE(png.pixels == rgb);
        } else {
            std::vector<std::uint8_t> indices;
            presentIndexed(d, indices);
            ASSERT_EQ(png.colourType, PNG_COLOR_TYPE_PALETTE);
            ASSERT_EQ(png.width, ScreenWidth);
            ASSERT_EQ(png.height, ScreenHeight);
            EXPECT_TRUE(png.pixels == indices);
            ASSERT_EQ(png.palette.size(), 256u);
            for (std::size_t i = 0; i < 256; ++i) {
                ASSERT_EQ(png.palette[i].red, dacToIntensity(d.DacPalette[3 * i])) << i;
                ASSERT_EQ(png.palette[i].green, dacToIntensity(d.DacPalette[3 * i + 1])) << i;
                ASSERT_EQ(png.palette[i].blue, dacToIntensity(d.DacPalette[3 * i + 2])) << i;
            }
        }
    }
}

TEST(Scaler, EveryRasterDotBecomesAnEvenBlock)
{
    // Graphics: 5 x 6 pixels a dot. Text: 3 lines a scan line, 20 pixels a 9-dot cell.
    struct Case {
        int width, height;
    } cases[] = {{ScreenWidth, ScreenHeight}, {TextPixelWidth, TextPixelHeight}};
    ScreenScaler scaler(VideoWidth, VideoHeight);
    std::vector<std::uint8_t> out(std::size_t(VideoWidth) * VideoHeight * 4);
    for (const Case& c : cases) {
        FrameImage in{c.width, c.height, {}};
        for (int i = 0; i < c.width * c.height; ++i)
            in.pixels.push_back(0xFF000000u | std::uint32_t(i));
        scaler.scale(in, out.data(), VideoWidth * 4);
        std::vector<int> widths(std::size_t(c.width)), heights(std::size_t(c.height));
        for (int y = 0; y < VideoHeight; ++y)
            for (int x = 0; x < VideoWidth; ++x) {
                std::uint32_t p;
                std::memcpy(&p, &out[(std::size_t(y) * VideoWidth + std::size_t(x)) * 4], 4);
                ASSERT_EQ(p >> 24, 0u);
                const int sx = int(p % std::uint32_t(c.width)), sy = int(p / std::uint32_t(c.width));
                if (y == 0)
                    ++widths[std::size_t(sx)];
                if (x == 0)
                    ++heights[std::size_t(sy)];
                ASSERT_EQ(sx, x * c.width / VideoWidth);
                ASSERT_EQ(sy, y * c.height / VideoHeight);
            }
        EXPECT_EQ(*std::min_element(heights.begin(), heights.end()), VideoHeight / c.height);
        EXPECT_EQ(*std::max_element(heights.begin(), heights.end()), VideoHeight / c.height);
        // Each 9-dot cell (or each dot of the graphics raster) the same width as every other.
        const int period = c.width == ScreenWidth ? 1 : 9;
        for (int x = period; x < c.width; ++x)
            ASSERT_EQ(widths[std::size_t(x)], widths[std::size_t(x - period)]) << x;
    }
}

TEST(Progress, LineShowsFramesSpeedAndTimeLeft)
{
    // 701 boundaries are 10.0 s of show; done in 0.5 s that is 20 times real time.
    EXPECT_EQ(ProgressMeter::line(701, 1402, 0.5),
              "[############............] 701/~1402 frames, 10.0 s of show, 20x real time, ~0 s left");
    EXPECT_EQ(ProgressMeter::line(7010, 1402, 1.0), "7010 frames, 100.0 s of show, 100x real time");
}

TEST(CaptureProgram, BadOptionsExitWithTwoNamingTheOption)
{
    const fs::path dir = showFolder("capture_options");
    struct Case {
        const char* args;
        const char* named;
    } cases[] = {
        {"--video", "--video"},
        {"--frames", "--frames"},
        {"--from x --frames f", "--from"},
        {"--to -3 --frames f", "--to"},
        {"--from 0 --frames f", "--from"},
        {"--from 9 --to 3 --frames f", "--from"},
        {"--codec vp9 --video v.mkv", "--codec"},
        {"--codec h264", "--codec"},
        {"--size 1600x1000 --video v.mkv", "--size"},
        {"--video show.avi", "show.avi"},
        {"--video /no/such/folder/v.mkv", "/no/such/folder/v.mkv"},
        {"--frames /proc/nope", "/proc/nope"},
        {"--resolution 4k", "--resolution"},
    };
    for (const Case& c : cases) {
        const CaptureRun run = capture(dir, c.args);
        EXPECT_EQ(run.exitCode, 2) << c.args;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << c.args << ": " << run.err;
    }
    EXPECT_FALSE(fs::exists(dir / "f"));
}

TEST(CaptureProgram, FramesFromToAreExactlyThoseBoundariesAndRepeatByteForByte)
{
    const fs::path dir = showFolder("capture_frames");
    for (const char* out : {"a", "b"}) {
        const CaptureRun run = capture(dir, std::string("--frames ") + out + " --from 15 --to 24 --trace " + out + ".txt");
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "a"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    for (int n = 15; n <= 24; ++n)
        expected.push_back(frameFileName(std::uint64_t(n)));
    EXPECT_EQ(names, expected);
    for (const std::string& name : names) {
        const auto bytes = readBytes(dir / "a" / name);
        EXPECT_FALSE(bytes.empty());
        EXPECT_TRUE(bytes == readBytes(dir / "b" / name)) << name;
    }
    // The run ended after boundary 24: its trace has 24 lines and the exit line.
    const auto trace = readBytes(dir / "a.txt");
    EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 25);
    // The opening text scene is in text mode, the frames after it in Mode 13h.
    EXPECT_EQ(readPng(dir / "a" / frameFileName(15)).colourType, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(readPng(dir / "a" / frameFileName(24)).colourType, PNG_COLOR_TYPE_PALETTE);
}

struct VideoFacts {
    bool opened = false;
    AVRational frameRate{0, 1};
    int width = 0, height = 0;
    AVCodecID videoCodec = AV_CODEC_ID_NONE;
    AVCodecID audioCodec = AV_CODEC_ID_NONE;
    int audioRate = 0, audioChannels = 0;
    std::int64_t videoPackets = 0;
    std::int64_t audioSamples = 0; // by the packets' durations, in samples
    std::int64_t loudAudioPackets = 0;
    std::vector<std::uint32_t> firstFrame; // 0x00RRGGBB, decoded
};

VideoFacts inspectVideo(const fs::path& path, bool decodeFirst)
{
    VideoFacts f;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.string().c_str(), nullptr, nullptr) < 0)
        return f;
    avformat_find_stream_info(format, nullptr);
    f.opened = true;
    int video = -1, audio = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* s = format->streams[i];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            video = int(i);
            f.frameRate = s->r_frame_rate;
            f.width = s->codecpar->width;
            f.height = s->codecpar->height;
            f.videoCodec = s->codecpar->codec_id;
        } else if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            audio = int(i);
            f.audioCodec = s->codecpar->codec_id;
            f.audioRate = s->codecpar->sample_rate;
            f.audioChannels = s->codecpar->ch_layout.nb_channels;
        }
    }
    AVCodecContext* decoder = nullptr;
    if (decodeFirst && video >= 0) {
        const AVCodec* codec = avcodec_find_decoder(f.videoCodec);
        decoder = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoder, format->streams[video]->codecpar);
        avcodec_open2(decoder, codec, nullptr);
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == video) {
            if (decoder && f.videoPackets == 0 && avcodec_send_packet(decoder, packet) >= 0 &&
                avcodec_receive_frame(decoder, frame) >= 0 && frame->format == AV_PIX_FMT_0RGB32) {
                for (int y = 0; y < frame->height; ++y) {
                    const auto* row = reinterpret_cast<const std::uint32_t*>(frame->data[0] + y * frame->linesize[0]);
                    f.firstFrame.insert(f.firstFrame.end(), row, row + frame->width);
                }
            }
            ++f.videoPackets;
        } else if (packet->stream_index == audio) {
            f.audioSamples += av_rescale_q(packet->duration, format->streams[audio]->time_base, {1, f.audioRate});
            if (f.audioCodec == AV_CODEC_ID_PCM_S16LE) {
                const auto* s = reinterpret_cast<const std::int16_t*>(packet->data);
                if (std::any_of(s, s + packet->size / 2, [](std::int16_t v) { return v != 0; }))
                    ++f.loudAudioPackets;
            }
        }
        av_packet_unref(packet);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return f;
}

// Samples of 48 kHz sound under `frames` frames of 359,200 / 25,175,000 s.
std::int64_t samplesUnder(std::int64_t frames) { return frames * 359'200 * 48'000 / 25'175'000; }

TEST(CaptureProgram, LosslessVideoHoldsEveryBoundaryAtTheExactRateWithSound)
{
    const fs::path dir = showFolder("capture_video");
    const CaptureRun run = capture(dir, "--video show.mov --frames f --to 40 --size 800x600");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const VideoFacts v = inspectVideo(dir / "show.mov", true);
    ASSERT_TRUE(v.opened);
    EXPECT_EQ(v.videoCodec, AV_CODEC_ID_FFV1);
    EXPECT_EQ(av_cmp_q(v.frameRate, AVRational{25'175'000, 359'200}), 0)
        << v.frameRate.num << "/" << v.frameRate.den;
    EXPECT_EQ(v.width, 800);
    EXPECT_EQ(v.height, 600);
    EXPECT_EQ(v.videoPackets, 40);
    EXPECT_EQ(v.audioCodec, AV_CODEC_ID_PCM_S16LE);
    EXPECT_EQ(v.audioRate, 48'000);
    EXPECT_EQ(v.audioChannels, 2);
    EXPECT_EQ(v.audioSamples, samplesUnder(40)); // sound under every frame, no more
    EXPECT_GT(v.loudAudioPackets, 0);

    // The first frame, decoded, is the first PNG frame enlarged without a colour changed.
    const Png first = readPng(dir / "f" / frameFileName(1));
    ASSERT_EQ(first.colourType, PNG_COLOR_TYPE_RGB);
    ASSERT_EQ(v.firstFrame.size(), std::size_t(800 * 600));
    int mismatches = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            const std::size_t at = (std::size_t(y * first.height / 600) * std::size_t(first.width) +
                                    std::size_t(x * first.width / 800)) * 3;
            const std::uint32_t rgb = std::uint32_t(first.pixels[at]) << 16 | std::uint32_t(first.pixels[at + 1]) << 8 |
                                      first.pixels[at + 2];
            mismatches += (v.firstFrame[std::size_t(y * 800 + x)] & 0xFFFFFFu) != rgb;
        }
    EXPECT_EQ(mismatches, 0);
}

TEST(CaptureProgram, OtherContainersAndCodecsKeepTheFrameCount)
{
    const fs::path dir = showFolder("capture_video_other");
    struct Case {
        const char* args;
        const char* file;
        AVCodecID video, audio;
    } cases[] = {
        {"--video show.mkv --from 11 --to 40 --size 640x480", "show.mkv", AV_CODEC_ID_FFV1, AV_CODEC_ID_FLAC},
        {"--video show.mp4 --codec h264 --to 30 --size 640x480", "show.mp4", AV_CODEC_ID_H264, AV_CODEC_ID_AAC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CaptureRun run = capture(dir, c.args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const VideoFacts v = inspectVideo(dir / c.file, false);
        EXPECT_EQ(v.videoCodec, c.video);
        EXPECT_EQ(v.audioCodec, c.audio);
        EXPECT_EQ(v.videoPackets, 30);
        EXPECT_EQ(v.width, 640);
        // Matroska counts in milliseconds: the rate comes back as near as that allows.
        EXPECT_NEAR(av_q2d(v.frameRate), 25'175'000.0 / 359'200.0, 0.01);
    }
}

} // namespace
} // namespace retrace
