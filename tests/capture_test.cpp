// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "capture/progress.h"
#include "capture/scaler.h"
#include "capture/video_writer.h"
#include "display/presenter.h"
#include "headless/headless.h"
#include "headless/png_writer.h"
#include "shell/end_screen.h"
#include "test_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace retrace {
namespace {

namespace fs = std::filesystem;

using testing::binDir;
using testing::Png;
using testing::readBytes;
using testing::readPng;

// A folder with a data file that ends at once (the show runs on, short of
// pictures) and a module that sounds.
fs::path showFolder(const std::string& name)
{
    // The data file is written from an empty byte list. The module comes from testing::toneModule,
    // so later checks can require audio with nonzero samples.
    const fs::path dir = testing::makeTempDir(name);
    testing::writeFile(dir / "KUVENDA.DAT", {});
    testing::writeFile(dir / "TOBRIS.S3M", testing::toneModule());
    return dir;
}

// Result of one program run. exitCode keeps -1 when the shell did not exit normally, and err holds
// the text the run wrote to standard error.
struct CaptureRun {
    int exitCode = -1;
    std::string err;
};

// `program` run in `dir` with `args`, its standard error kept.
CaptureRun runIn(const fs::path& dir, const std::string& program, const std::string& args)
{
    // Standard error goes to a file in `dir`, not a pipe, so it is read only after std::system
    // returns. The `2>` redirection truncates the file, so err holds this run's text alone.
    const fs::path err = dir / "stderr.txt";
    // Paths are wrapped in single quotes, but `args` is pasted in unquoted, so /bin/sh splits it
    // into words. Cases whose arguments hold spaces, such as
    // RefusesWhatItCannotMeanAndWritesNothing, go through testing::runProgram instead.
    const std::string command =
        "cd '" + dir.string() + "' && '" + program + "' " + args + " > /dev/null 2> '" + err.string() + "'";
    // std::system returns the shell's wait status. The program runs last in the command, so when
    // it exits normally WEXITSTATUS gives its own exit code.
    const int status = std::system(command.c_str());
    CaptureRun run;
    // -1 stands apart from every real exit code, which lies in 0..255, so a run killed by a signal
    // never matches an expected code.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto bytes = readBytes(err);
    run.err.assign(bytes.begin(), bytes.end());
    return run;
}

// retrace-capture in `dir`, with its standard error kept.
CaptureRun capture(const fs::path& dir, const std::string& args)
{
    // The program path is absolute, while the working folder is `dir`. Relative output names in
    // `args` therefore land inside `dir`.
    return runIn(dir, (binDir() / "retrace-capture").string(), args);
}

// A display with something different at every place: a pattern in all of
// video memory, a DAC with all 64 levels in use, a text screen full of codes.
DisplayState patternedDisplay(DisplayMode mode, std::uint16_t start)
{
    // Only the mode and start come from the arguments. Every byte of video memory, the DAC and the
    // text screen is overwritten below.
    DisplayState d = makeTextModeDisplay();
    // The second term adds one for every 320 bytes, so rows that would otherwise repeat differ.
    // For example i = 1 gives 7, and i = 320 gives 2241, which is 193 after the byte wraps.
    for (std::size_t i = 0; i < d.VideoMemory.size(); ++i)
        d.VideoMemory[i] = std::uint8_t(i * 7 + i / 320);
    // Values stay in 0..63, the six-bit DAC range. Because 5 and 64 share no factor, every 64
    // consecutive entries take each level exactly once.
    for (std::size_t i = 0; i < d.DacPalette.size(); ++i)
        d.DacPalette[i] = std::uint8_t((i * 5) % 64);
    // The multiplier 13 is odd, so every 256 consecutive bytes of the text screen hold each byte
    // value once, characters and attributes alike.
    for (std::size_t i = 0; i < d.TextScreen.size(); ++i)
        d.TextScreen[i] = std::uint8_t(i * 13);
    d.mode = mode;
    // DisplayStart is given here rather than left at the helper's value, so cases with start 80
    // exercise the presenter's offset into video memory.
    d.DisplayStart = start;
    return d;
}

// One frame to write and check: the display mode and display start that patternedDisplay is built
// from.
struct PngCase {
    DisplayMode mode;
    std::uint16_t start;
};

// The writer is given the range 2..5 and fed boundaries 1 through 6. Only the four inside the
// range may produce files, and the names for 1 and 6 must not exist.
TEST(PngFrames, EachBoundaryIsThePresentedPictureWithItsDac)
{
    const fs::path dir = testing::makeTempDir("capture_png_modes");
    const PngCase cases[] = {{DisplayMode::Mode13h, 0}, {DisplayMode::Mode13h, 80}, {DisplayMode::BlockMode, 80},
                             {DisplayMode::TextMode3, 0}};
    // Judging by the counts checked below, both ends of the range are included: 2..5 writes four
    // files.
    PngFrameWriter writer(dir, 2, 5);
    writer.onFrameBoundary(1, patternedDisplay(DisplayMode::Mode13h, 0)); // before the range
    for (std::size_t k = 0; k < std::size(cases); ++k)
        writer.onFrameBoundary(2 + k, patternedDisplay(cases[k].mode, cases[k].start));
    writer.onFrameBoundary(6, patternedDisplay(DisplayMode::Mode13h, 0)); // after it
    ASSERT_FALSE(writer.failed()) << writer.error();
    EXPECT_EQ(writer.written(), 4u);
    EXPECT_FALSE(fs::exists(dir / frameFileName(1)));
    EXPECT_FALSE(fs::exists(dir / frameFileName(6)));

    // patternedDisplay has no hidden state, so rebuilding a case with the same arguments gives the
    // exact display that was written.
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(k);
        const DisplayState d = patternedDisplay(cases[k].mode, cases[k].start);
        const Png png = readPng(dir / frameFileName(2 + k));
        // Text mode must come out as truecolour at the text pixel size. Its expected pixels come
        // from presentFrame at the same boundary number, because which cells blink depends on that
        // number.
        if (cases[k].mode == DisplayMode::TextMode3) {
            FrameImage image;
            presentFrame(d, 2 + k, image);
            ASSERT_EQ(png.colourType, PNG_COLOR_TYPE_RGB);
            ASSERT_EQ(png.width, TextPixelWidth);
            ASSERT_EQ(png.height, TextPixelHeight);
            std::vector<std::uint8_t> rgb;
            // Each presented word is split into the bytes at bits 16, 8 and 0, matching a PNG RGB
            // row's red, green, blue order. The top byte is dropped.
            for (std::uint32_t p : image.pixels)
                rgb.insert(rgb.end(), {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)});
            EXPECT_TRUE(png.pixels == rgb);
        } else {
            // Graphics modes must come out as palette PNGs at the screen size. Their pixels are
            // the indices presentIndexed reads from video memory, which move with the display
            // start.
            std::vector<std::uint8_t> indices;
            presentIndexed(d, indices);
            ASSERT_EQ(png.colourType, PNG_COLOR_TYPE_PALETTE);
            ASSERT_EQ(png.width, ScreenWidth);
            ASSERT_EQ(png.height, ScreenHeight);
            EXPECT_TRUE(png.pixels == indices);
            // The palette has 256 entries of three bytes. Each must equal dacToIntensity of the
            // matching six-bit DAC byte, so the PNG palette is the whole DAC in order, not only
            // the colours used.
            ASSERT_EQ(png.palette.size(), 768u);
            for (std::size_t i = 0; i < 768; ++i)
                ASSERT_EQ(png.palette[i], dacToIntensity(d.DacPalette[i])) << i;
        }
    }
}

TEST(Scaler, EveryRasterDotBecomesAnEvenBlock)
{
    // 1600 x 1200: graphics dots 5 x 6, text 3 lines a scan line and 20 pixels
    // a 9-dot cell. 720 x 400: text as it is, graphics rows twice and columns
    // 3, 2, 2, 2 times, the same for every 4 dots.
    struct Case {
        // period is how many source dots it takes before the pattern of output widths repeats; 1
        // means every dot gets the same width.
        int outWidth, outHeight, width, height, period;
    } cases[] = {{LargeVideoWidth, LargeVideoHeight, ScreenWidth, ScreenHeight, 1},
                 {LargeVideoWidth, LargeVideoHeight, TextPixelWidth, TextPixelHeight, 9},
                 {PalettedVideoWidth, PalettedVideoHeight, ScreenWidth, ScreenHeight, 4},
                 {PalettedVideoWidth, PalettedVideoHeight, TextPixelWidth, TextPixelHeight, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " to " + std::to_string(c.outWidth));
        ScreenScaler scaler(c.outWidth, c.outHeight);
        // The truecolour output has four bytes a pixel and a row pitch of outWidth * 4. The
        // indexed output has one byte a pixel, so its pitch is outWidth.
        std::vector<std::uint8_t> out(std::size_t(c.outWidth) * std::size_t(c.outHeight) * 4);
        std::vector<std::uint8_t> indexedOut(std::size_t(c.outWidth) * std::size_t(c.outHeight));
        FrameImage in{c.width, c.height, {}};
        IndexedFrame indexed{c.width, c.height, {}, {}};
        for (int i = 0; i < c.width * c.height; ++i) {
            // Each input pixel holds its own index below an 0xFF top byte, so every output pixel
            // names the source dot it came from. The check below also requires the scaler to clear
            // the top byte.
            in.pixels.push_back(0xFF000000u | std::uint32_t(i));
            // Indexed pixels are i * 7 wrapped to a byte. Each output index is compared with the
            // same source dot's value, so both scale overloads must pick the same dot.
            indexed.pixels.push_back(std::uint8_t(i * 7));
        }
        scaler.scale(in, out.data(), c.outWidth * 4);
        scaler.scale(indexed, indexedOut.data(), c.outWidth);
        // widths counts output columns per source column, taken from row 0. heights counts output
        // rows per source row, taken from column 0.
        std::vector<int> widths(std::size_t(c.width)), heights(std::size_t(c.height));
        for (int y = 0; y < c.outHeight; ++y)
            for (int x = 0; x < c.outWidth; ++x) {
                std::uint32_t p;
                const std::size_t at = std::size_t(y) * std::size_t(c.outWidth) + std::size_t(x);
                std::memcpy(&p, &out[at * 4], 4);
                ASSERT_EQ(p >> 24, 0u);
                // The source index is turned back into coordinates. For example, with width 320, p
                // = 650 gives sx 10 and sy 2.
                const int sx = int(p % std::uint32_t(c.width)), sy = int(p / std::uint32_t(c.width));
                if (y == 0)
                    ++widths[std::size_t(sx)];
                if (x == 0)
                    ++heights[std::size_t(sy)];
                // The nearest dot is found by flooring x * width / outWidth. For 320 to 1600, x =
                // 7 gives 2240 / 1600, which is 1.
                ASSERT_EQ(sx, x * c.width / c.outWidth);
                ASSERT_EQ(sy, y * c.height / c.outHeight);
                ASSERT_EQ(indexedOut[at], std::uint8_t(p * 7)); // both pixel sizes take the same dot
            }
        // Every source row must get exactly outHeight / height rows: 6 for 200 to 1200, 3 for 400
        // to 1200, 2 for 200 to 400 and 1 for 400 to 400.
        EXPECT_EQ(*std::min_element(heights.begin(), heights.end()), c.outHeight / c.height);
        EXPECT_EQ(*std::max_element(heights.begin(), heights.end()), c.outHeight / c.height);
        // Widths must repeat with the case's period. For 320 to 720 the floors give widths 3, 2,
        // 2, 2, so widths[x] equals widths[x - 4] all along the row.
        for (int x = c.period; x < c.width; ++x)
            ASSERT_EQ(widths[std::size_t(x)], widths[std::size_t(x - c.period)]) << x;
    }
}

TEST(Scaler, IndexedFrameIndexesThePresentedColours)
{
    for (DisplayMode mode : {DisplayMode::Mode13h, DisplayMode::BlockMode, DisplayMode::TextMode3}) {
        SCOPED_TRACE(int(mode));
        DisplayState d = patternedDisplay(mode, 80);
        // Entries 2 and 9 are made equal in all three components. The check below only requires
        // palette[index] to match the presented colour, which holds whichever of the two indices
        // the frame uses.
        d.DacPalette[3 * 9] = d.DacPalette[3 * 2]; // text colours 2 and 9 alike
        d.DacPalette[3 * 9 + 1] = d.DacPalette[3 * 2 + 1];
        d.DacPalette[3 * 9 + 2] = d.DacPalette[3 * 2 + 2];
        FrameImage image;
        IndexedFrame indexed;
        // Both calls take the same boundary, so blinking cells are in the same state in the
        // truecolour and the indexed picture.
        presentFrame(d, 40, image); // 40: blinking text hidden
        presentIndexedFrame(d, 40, indexed);
        ASSERT_EQ(indexed.width, image.width);
        ASSERT_EQ(indexed.height, image.height);
        ASSERT_EQ(indexed.pixels.size(), image.pixels.size());
        for (std::size_t i = 0; i < image.pixels.size(); ++i)
            ASSERT_EQ(indexed.palette[indexed.pixels[i]], image.pixels[i] & 0xFFFFFFu) << i;
        // In graphics modes the indices must be video memory's raw values, not a renumbering by
        // colour. Text mode has no such values, so this check skips it.
        if (mode != DisplayMode::TextMode3) {
            std::vector<std::uint8_t> values;
            presentIndexed(d, values);
            EXPECT_TRUE(indexed.pixels == values); // video memory's own values
        }
    }
}

TEST(Progress, LineShowsFramesSpeedAndTimeLeft)
{
    // 701 boundaries are 10.0 s of show; done in 0.5 s that is 20 times real time.
    EXPECT_EQ(ProgressMeter::line(701, 1402, 0.5),
              "[############............] 701/~1402 frames, 10.0 s of show, 20x real time, ~0 s left");
    // 701 of an estimated 1402 is half, so 12 of the 24 bar cells are filled; the other 701
    // boundaries take half a second at 20x, printed as ~0 s. Once the count passes the estimate
    // (7010 > 1402), the bar, the total and the time left are dropped. 7010 boundaries are 100.0 s
    // of show, done in 1.0 s, which is 100x.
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
        {"--size 1601x1000 --video v.avi", "--size"},
        {"--video show.webm", "show.webm"},
        {"--codec ffv1 --video show.mp4", "show.mp4"},
        {"--video /no/such/folder/v.mkv", "/no/such/folder/v.mkv"},
        {"--frames /proc/nope", "/proc/nope"},
        {"--resolution 4k", "--resolution"},
        {"--card 3 --audio a.wav", "--card"},
        {"--card gus --audio a.wav", "--card"},
        {"--hold -1 --video v.avi", "--hold"},
        {"--hold 5s --video v.avi", "--hold"},
        {"--look vga", "--look"},
        {"--look sharp --trace t.txt", "--look"},
        {"--look crt --frames f", "--look"},
        {"--look vga --video v.avi", "--look"}, // ZMBV holds 256 colours
        {"--size 640x480 --frames f", "--size"},
    };
    // The cases cover missing values, unparsable or out-of-range numbers, a zero or reversed
    // range, codecs or looks refused for the chosen output, a folder that does not exist, and
    // options given with no output they apply to. Each must exit 2, and standard error must
    // mention the option or the file.
    for (const Case& c : cases) {
        const CaptureRun run = capture(dir, c.args);
        EXPECT_EQ(run.exitCode, 2) << c.args;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << c.args << ": " << run.err;
    }
    // Several cases name the frames folder "f", yet none may create it. Refusal must come before
    // any output is made.
    EXPECT_FALSE(fs::exists(dir / "f"));
}

TEST(CaptureProgram, AFullDiskFailsTheRunNamingTheFile)
{
    const fs::path dir = showFolder("capture_full");
    // Opening /dev/full succeeds, but every write fails with ENOSPC. The run must therefore exit 1
    // and report the path followed by the C library's text for that error.
    for (const char* args : {"--trace /dev/full --to 50", "--audio /dev/full --to 50"}) {
        const CaptureRun run = capture(dir, args);
        EXPECT_EQ(run.exitCode, 1) << args;
        EXPECT_NE(run.err.find("'/dev/full': No space left on device"), std::string::npos) << args << ": " << run.err;
    }
    // A whole 720 x 400 picture of one colour. writeRgbPng must report the failed write by
    // returning false, not claim success.
    const std::vector<std::uint32_t> picture(720 * 400, 0xFF336699u);
    EXPECT_FALSE(writeRgbPng("/dev/full", 720, 400, picture.data()));
}

TEST(CaptureProgram, FramesFromToAreExactlyThoseBoundariesAndRepeatByteForByte)
{
    const fs::path dir = showFolder("capture_frames");
    // The two runs are identical apart from their output names. The byte comparison below shows
    // the frames and their PNG encoding come out the same every run.
    for (const char* out : {"a", "b"}) {
        const CaptureRun run = capture(dir, std::string("--frames ") + out + " --from 15 --to 24 --trace " + out + ".txt");
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "a"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    // --from 15 --to 24 includes both ends, so exactly ten names are expected, 15 through 24,
    // sorted as frameFileName spells them.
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
    // Set once the container opens. Every other field keeps its default when the file lacks the
    // matching stream.
    bool opened = false;
    // The frame rate is read from the stream's r_frame_rate. aspect is the sample aspect ratio,
    // not the display aspect.
    AVRational frameRate{0, 1};
    AVRational aspect{0, 1}; // of a sample
    int width = 0, height = 0;
    AVCodecID videoCodec = AV_CODEC_ID_NONE;
    AVCodecID audioCodec = AV_CODEC_ID_NONE;
    int audioRate = 0, audioChannels = 0;
    // Every packet of the chosen video stream is counted, decoded or not. keyPackets records
    // 0-based positions within this count.
    std::int64_t videoPackets = 0;
    std::vector<std::int64_t> keyPackets; // their places among the video packets
    std::int64_t audioSamples = 0; // by the packets' durations, in samples
    // Only PCM s16le packets are examined; for any other audio codec this stays 0. A packet counts
    // when any one of its samples is nonzero.
    std::int64_t loudAudioPackets = 0;
    std::vector<std::vector<std::uint32_t>> frames; // 0x00RRGGBB, decoded
    std::vector<std::vector<std::uint8_t>> planes;  // Y, Cb, Cr one after another, decoded from 4:2:0
};

// Drains every frame the decoder has ready after a send. YUV420P frames go to planes; PAL8 and
// 0RGB32 frames go to frames as 0x00RRGGBB. A frame in any other format adds an empty picture to
// frames.
void keepDecoded(AVCodecContext* decoder, AVFrame* frame, VideoFacts& f)
{
    while (avcodec_receive_frame(decoder, frame) >= 0) {
        if (frame->format == AV_PIX_FMT_YUV420P) {
            std::vector<std::uint8_t> planes;
            for (int p = 0; p < 3; ++p)
                for (int y = 0; y < (p ? frame->height / 2 : frame->height); ++y) {
                    const std::uint8_t* row = frame->data[p] + y * frame->linesize[p];
                    planes.insert(planes.end(), row, row + (p ? frame->width / 2 : frame->width));
                }
            f.planes.push_back(std::move(planes));
            continue;
        }
        std::vector<std::uint32_t> rgb;
        // For PAL8, FFmpeg puts the 256-entry palette of 32-bit words in data[1]. Each index is
        // looked up there and masked to 0x00RRGGBB.
        const auto* palette = reinterpret_cast<const std::uint32_t*>(frame->data[1]);
        for (int y = 0; y < frame->height; ++y) {
            const std::uint8_t* row = frame->data[0] + y * frame->linesize[0];
            for (int x = 0; x < frame->width; ++x) {
                if (frame->format == AV_PIX_FMT_PAL8) {
                    rgb.push_back(palette[row[x]] & 0xFFFFFFu);
                } else if (frame->format == AV_PIX_FMT_0RGB32) {
                    std::uint32_t p;
                    // memcpy reads the four bytes without an aligned load. As a native-endian
                    // word, 0RGB32 has red at bits 16..23, so the mask keeps red, green and blue.
                    std::memcpy(&p, row + 4 * x, 4);
                    rgb.push_back(p & 0xFFFFFFu);
                }
            }
        }
        f.frames.push_back(std::move(rgb));
    }
}

// Opens the container and records the parameters of its video and audio streams. It then reads
// every packet, counting video packets, key positions, audio samples and loud PCM packets. When
// `decode` is set, video is also decoded into frames or planes. It returns with opened false if
// the file cannot be opened.
VideoFacts inspectVideo(const fs::path& path, bool decode)
{
    VideoFacts f;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.string().c_str(), nullptr, nullptr) < 0)
        return f;
    // Probing the streams fills in codec parameters the header alone may not carry. Its result is
    // not checked.
    avformat_find_stream_info(format, nullptr);
    f.opened = true;
    int video = -1, audio = -1;
    // When a file holds several streams of one kind, the last one found is the one recorded and
    // read.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* s = format->streams[i];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            video = int(i);
            f.frameRate = s->r_frame_rate;
            f.aspect = s->sample_aspect_ratio;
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
    if (decode && video >= 0) {
        const AVCodec* codec = avcodec_find_decoder(f.videoCodec);
        decoder = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoder, format->streams[video]->codecpar);
        decoder->thread_count = 1;
        avcodec_open2(decoder, codec, nullptr);
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Packets arrive in file order. Each is unreferenced at the end of the loop so the same
    // AVPacket can be reused for the next read.
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == video) {
            // The position is recorded before the count goes up, so a key frame at the start of
            // the file is at position 0.
            if (packet->flags & AV_PKT_FLAG_KEY)
                f.keyPackets.push_back(f.videoPackets);
            if (decoder && avcodec_send_packet(decoder, packet) >= 0)
                keepDecoded(decoder, frame, f);
            ++f.videoPackets;
        } else if (packet->stream_index == audio) {
            // The packet's duration is rescaled from the stream's time base to units of 1 / sample
            // rate, which counts samples. With a time base of 1/48000 and a rate of 48000 the
            // duration is kept as it is.
            f.audioSamples += av_rescale_q(packet->duration, format->streams[audio]->time_base, {1, f.audioRate});
            if (f.audioCodec == AV_CODEC_ID_PCM_S16LE) {
                const auto* s = reinterpret_cast<const std::int16_t*>(packet->data);
                // packet->size / 2 is the number of 16-bit samples in the packet; a single nonzero
                // sample marks it loud.
                if (std::any_of(s, s + packet->size / 2, [](std::int16_t v) { return v != 0; }))
                    ++f.loudAudioPackets;
            }
        }
        av_packet_unref(packet);
    }
    // A null packet switches the decoder to draining, so any frames it still holds are received
    // here.
    if (decoder && avcodec_send_packet(decoder, nullptr) >= 0)
        keepDecoded(decoder, frame, f);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return f;
}

// `image` enlarged to width x height by the nearest dot, as 0x00RRGGBB.
std::vector<std::uint32_t> enlarged(const FrameImage& image, int width, int height)
{
    std::vector<std::uint32_t> out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out.push_back(image.pixels[std::size_t(y * image.height / height) * std::size_t(image.width) +
                                       std::size_t(x * image.width / width)] & 0xFFFFFFu);
    return out;
}

// A PNG read back into a FrameImage of 0x00RRGGBB words. Palette PNGs look up three palette bytes
// per index; RGB PNGs take three pixel bytes per dot.
FrameImage fromPng(const Png& png)
{
    FrameImage image{png.width, png.height, {}};
    for (std::size_t i = 0; i < std::size_t(png.width) * std::size_t(png.height); ++i) {
        if (png.colourType == PNG_COLOR_TYPE_PALETTE) {
            const std::uint8_t* c = &png.palette[3 * std::size_t(png.pixels[i])];
            image.pixels.push_back(std::uint32_t(c[0]) << 16 | std::uint32_t(c[1]) << 8 | c[2]);
        } else {
            image.pixels.push_back(std::uint32_t(png.pixels[3 * i]) << 16 | std::uint32_t(png.pixels[3 * i + 1]) << 8 |
                                   png.pixels[3 * i + 2]);
        }
    }
    return image;
}

// Frames that do not come back exactly as `expected`.
int mismatchedFrames(const VideoFacts& v, const std::vector<std::vector<std::uint32_t>>& expected)
{
    int wrong = std::abs(int(v.frames.size()) - int(expected.size()));
    for (std::size_t i = 0; i < std::min(v.frames.size(), expected.size()); ++i) {
        if (v.frames[i] != expected[i]) {
            ADD_FAILURE() << "frame " << i << " differs";
            ++wrong;
        }
    }
    return wrong;
}

// Boundary n of pictures that change in every way the show's do: pixels,
// palette alone, display start, mode; and repeats.
DisplayState changingDisplay(int n)
{
    // The mode cycles with n % 260: 0..20 and 251..259 are text, 201..250 block mode, and the rest
    // Mode 13h. For example n = 100 is Mode 13h, 210 block and 255 text.
    const DisplayMode mode = n % 260 <= 20 || n % 260 > 250 ? DisplayMode::TextMode3
                             : n % 260 > 200                ? DisplayMode::BlockMode
                                                            : DisplayMode::Mode13h;
    // The display start is n only when n is a multiple of 3, so the start jumps while the other
    // bytes stay put.
    DisplayState d = patternedDisplay(mode, std::uint16_t(n % 3 == 0 ? n : 0));
    if (n % 5 == 0)
        d.VideoMemory[std::size_t(n * 97) % d.VideoMemory.size()] ^= 0xFF; // one dot
    // Every n that is not a multiple of 7 sets one DAC entry, entry n % 768, to n % 64, so some
    // boundaries change the palette and nothing else.
    if (n % 7 != 0)
        d.DacPalette[std::size_t(n % 768)] = std::uint8_t(n % 64); // one colour
    return d;
}

// The sound from --from N is the whole run's from boundary N's sample on,
// sample for sample; without --from it begins at the run's start.
TEST(CaptureProgram, AudioFromABoundaryIsTheWholeRunsSoundFromThere)
{
    const fs::path dir = showFolder("capture_audio_from");
    ASSERT_EQ(capture(dir, "--audio whole.wav --to 1500").exitCode, 0);
    ASSERT_EQ(capture(dir, "--audio part.wav --from 1200 --to 1500").exitCode, 0);
    // The WAV header takes 44 bytes, and each sample frame takes four bytes: two channels of 16
    // bits.
    constexpr std::size_t Header = 44, BytesAFrame = 4; // 16-bit stereo
    const auto whole = readBytes(dir / "whole.wav");
    const auto part = readBytes(dir / "part.wav");
    const std::size_t rate = FrameAudioRenderer::DeviceRate;
    // The whole file holds the sound up to sampleAtBoundary(1500). The part must hold only the
    // samples between the two boundaries' sample positions.
    ASSERT_EQ(whole.size(), Header + sampleAtBoundary(1500, rate) * BytesAFrame);
    ASSERT_EQ(part.size(), Header + (sampleAtBoundary(1500, rate) - sampleAtBoundary(1200, rate)) * BytesAFrame);
    EXPECT_TRUE(std::equal(part.begin() + Header, part.end(),
                           whole.begin() + std::ptrdiff_t(Header + sampleAtBoundary(1200, rate) * BytesAFrame)));
    EXPECT_TRUE(std::any_of(part.begin() + Header, part.end(), [](std::uint8_t b) { return b != 0; }))
        << "silence proves nothing";
    // Past the run's end nothing would be written: refused.
    const CaptureRun late = capture(dir, "--audio late.wav --from 20000");
    EXPECT_EQ(late.exitCode, 2) << late.err;
    EXPECT_FALSE(fs::exists(dir / "late.wav"));
}

// Each scene begins after the one before it; --scene K, by number or by
// name, writes that scene's boundaries alone.
TEST(CaptureProgram, ASceneIsFromItsFirstBoundaryToTheNextScenes)
{
    const fs::path dir = showFolder("capture_scene");
    HeadlessOptions options;
    options.dataDirectory = dir.string();
    // measureHeadless runs the show with no outputs. It reports the number of boundaries and, in
    // sceneStarts, the first boundary of each scene.
    const HeadlessResult whole = measureHeadless(options);
    for (int k = 1; k < SceneCount; ++k)
        EXPECT_LT(whole.sceneStarts[std::size_t(k - 1)], whole.sceneStarts[std::size_t(k)]) << SceneNames[k];
    EXPECT_GT(whole.sceneStarts[0], 0u);
    EXPECT_LE(whole.sceneStarts[SceneCount - 1], whole.boundaries);
    // sceneNumber takes a lowercase name or a decimal number from 1 to 11. The empty string, 0,
    // 12, a capitalised name and a leading zero all give 0.
    EXPECT_EQ(sceneNumber("logo"), 3);
    EXPECT_EQ(sceneNumber("11"), 11);
    for (const char* none : {"", "0", "12", "Logo", "03"})
        EXPECT_EQ(sceneNumber(none), 0) << none;

    for (const char* out : {"wipe", "8"}) {
        // Running by name and by number into separate folders lets the byte comparison below show
        // that "wipe" and "8" pick the same scene.
        const CaptureRun run = capture(dir, std::string("--scene ") + out + " --frames " + out);
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "wipe"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    // Scene K's boundaries run from sceneStarts[K - 1] up to, but not including, sceneStarts[K];
    // scene 8 is the wipe.
    for (std::uint64_t n = whole.sceneStarts[7]; n < whole.sceneStarts[8]; ++n)
        expected.push_back(frameFileName(n));
    EXPECT_EQ(names, expected);
    for (const std::string& name : names)
        EXPECT_TRUE(readBytes(dir / "wipe" / name) == readBytes(dir / "8" / name)) << name;
    // Scene 12 does not exist, and a scene combined with --to 9000 is refused; both runs must exit
    // 2.
    for (const char* args : {"--scene 12 --trace t", "--scene wipe --to 9000 --trace t"})
        EXPECT_EQ(capture(dir, args).exitCode, 2) << args;
}

TEST(VideoWriter, PalettedVideoDecodesToEveryPictureExactly)
{
    // Longer than one key-frame interval.
    const fs::path dir = testing::makeTempDir("capture_zmbv");
    std::string error;
    VideoSettings settings;
    settings.path = (dir / "show.avi").string();
    // Only the path is set. With an .avi path the other defaults give ZMBV at the paletted video
    // size, as checked below.
    auto writer = VideoWriter::open(settings, error);
    ASSERT_TRUE(writer) << error;
    std::vector<std::vector<std::uint32_t>> expected;
    constexpr int Frames = 260;
    for (int n = 1; n <= Frames; ++n) {
        const DisplayState d = changingDisplay(n);
        writer->onFrameBoundary(std::uint64_t(n), d);
        FrameImage image;
        presentFrame(d, std::uint64_t(n), image);
        // The expected picture is the presented frame enlarged to the paletted video size by
        // nearest dot. The decoded video must equal it exactly.
        expected.push_back(enlarged(image, PalettedVideoWidth, PalettedVideoHeight));
    }
    ASSERT_TRUE(writer->finish(error)) << error;
    EXPECT_EQ(writer->framesWritten(), std::uint64_t(Frames));
    // framesWritten counts all 260 boundaries, including those written as a repeat of the picture
    // before them, and some repeats must occur.
    EXPECT_GT(writer->framesRepeated(), 0u);

    const VideoFacts v = inspectVideo(settings.path, true);
    ASSERT_TRUE(v.opened);
    EXPECT_EQ(v.videoCodec, AV_CODEC_ID_ZMBV);
    EXPECT_EQ(v.width, PalettedVideoWidth);
    EXPECT_EQ(v.height, PalettedVideoHeight);
    // A 720 x 400 picture shown at 4:3 needs samples of (4/3) / (720/400) = 20/27.
    EXPECT_EQ(av_cmp_q(v.aspect, AVRational{20, 27}), 0) << v.aspect.num << ":" << v.aspect.den;
    // Key frames come at packets 0 and 210, one every 210 frames, so 260 frames hold two.
    EXPECT_EQ(v.keyPackets, (std::vector<std::int64_t>{0, 210}));
    EXPECT_EQ(mismatchedFrames(v, expected), 0);
}

TEST(VideoWriter, OneWorkerAndManyWriteTheSameFile)
{
    // More key-frame intervals than workers, with sound, so that the workers
    // finish them out of order and the sound waits for the frames it goes
    // with. A small picture keeps it quick.
    const fs::path dir = testing::makeTempDir("capture_threads");
    struct Case {
        VideoCodec codec;
        const char* file;
        int frames;
    } cases[] = {{VideoCodec::Zmbv, "zmbv.avi", 4 * 210 + 50}, {VideoCodec::Zmbv, "zmbv.mkv", 210 + 7},
                 {VideoCodec::Ffv1, "ffv1.mov", 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::uint8_t> files[2];
        const int threads[2] = {1, 3};
        for (int k = 0; k < 2; ++k) {
            VideoSettings settings;
            settings.path = (dir / (std::to_string(threads[k]) + c.file)).string();
            settings.codec = c.codec;
            settings.threads = threads[k];
            settings.width = 320;
            settings.height = 200;
            std::string error;
            auto writer = VideoWriter::open(settings, error);
            ASSERT_TRUE(writer) << error;
            // 1400 values are 700 stereo sample frames, of which 685 go with each boundary. 48,000
            // samples a second times 359,200 / 25,175,000 s is about 684.87 a boundary.
            std::vector<std::int16_t> sound(1400);
            for (int n = 1; n <= c.frames; ++n) {
                writer->onFrameBoundary(std::uint64_t(n), changingDisplay(n));
                for (std::size_t i = 0; i < sound.size(); ++i)
                    sound[i] = std::int16_t((std::size_t(n) * 700 + i) * 37 % 8000);
                writer->onFrameAudio(std::uint64_t(n), sound.data(), 685, AudioFormat{2, 48'000});
            }
            ASSERT_TRUE(writer->finish(error)) << error;
            files[k] = readBytes(settings.path);
        }
        EXPECT_GT(files[0].size(), 50'000u);
        // With one worker and with three, the file must come out byte for byte the same, interval
        // order and sound placement included.
        EXPECT_TRUE(files[0] == files[1]) << "sizes " << files[0].size() << " and " << files[1].size();
    }
}

// Samples of 48 kHz sound under `frames` frames of 359,200 / 25,175,000 s.
std::int64_t samplesUnder(std::int64_t frames) { return frames * 359'200 * 48'000 / 25'175'000; }

TEST(CaptureProgram, LosslessVideoHoldsEveryBoundaryAtTheExactRateWithSound)
{
    const fs::path dir = showFolder("capture_video");
    const CaptureRun run = capture(dir, "--video show.avi --frames f --to 40");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const VideoFacts v = inspectVideo(dir / "show.avi", true);
    ASSERT_TRUE(v.opened);
    EXPECT_EQ(v.videoCodec, AV_CODEC_ID_ZMBV);
    // The rate must be exactly 25,175,000 / 359,200, about 70.086 frames a second, not a rounded
    // value.
    EXPECT_EQ(av_cmp_q(v.frameRate, AVRational{25'175'000, 359'200}), 0)
        << v.frameRate.num << "/" << v.frameRate.den;
    EXPECT_EQ(v.width, 720);
    EXPECT_EQ(v.height, 400);
    EXPECT_EQ(av_cmp_q(v.aspect, AVRational{20, 27}), 0) << v.aspect.num << ":" << v.aspect.den;
    // One video packet per boundary: --to 40 gives boundaries 1 to 40.
    EXPECT_EQ(v.videoPackets, 40);
    EXPECT_EQ(v.audioCodec, AV_CODEC_ID_PCM_S16LE);
    EXPECT_EQ(v.audioRate, 48'000);
    EXPECT_EQ(v.audioChannels, 2);
    // The sound must span the frames exactly, using the same floored total as samplesUnder.
    EXPECT_EQ(v.audioSamples, samplesUnder(40)); // sound under every frame, no more
    EXPECT_GT(v.loudAudioPackets, 0);

    // Every frame, decoded, is its PNG frame enlarged without a colour changed.
    std::vector<std::vector<std::uint32_t>> expected;
    for (std::uint64_t n = 1; n <= 40; ++n)
        expected.push_back(enlarged(fromPng(readPng(dir / "f" / frameFileName(n))), 720, 400));
    EXPECT_EQ(mismatchedFrames(v, expected), 0);
}

TEST(CaptureProgram, AVideoThatCannotBeWrittenFailsNamingTheFile)
{
    // A full device, found full at the header, while the frames are written
    // or only when the file is completed.
    const fs::path dir = showFolder("capture_video_full");
    const struct {
        const char* file;
        const char* options;
    } cases[] = {{"full.mov", " --codec ffv1 --to 20"}, {"full.avi", " --to 215"}, {"full.mkv", " --codec ffv1 --to 20"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The symlink makes the named output /dev/full: opening works and writes fail. The message
        // must still quote the name as given on the command line.
        fs::create_symlink("/dev/full", dir / c.file);
        const CaptureRun run = capture(dir, std::string("--video ") + c.file + c.options);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.err.find(std::string("'") + c.file + "'"), std::string::npos) << run.err;
    }
}

TEST(CaptureProgram, OtherContainersAndCodecsKeepTheFrameCount)
{
    const fs::path dir = showFolder("capture_video_other");
    struct Case {
        const char* args;
        const char* file;
        AVCodecID video, audio;
        int width, height;
        bool exactRate; // Matroska counts in milliseconds: the rate comes back as near as that allows
    } cases[] = {
        {"--video show.mkv --from 11 --to 40", "show.mkv", AV_CODEC_ID_ZMBV, AV_CODEC_ID_FLAC, 720, 400, false},
        {"--video show.mov --codec ffv1 --to 30", "show.mov", AV_CODEC_ID_FFV1, AV_CODEC_ID_PCM_S16LE, 720, 400, true},
        {"--video show.mp4 --codec h264 --to 30 --size 640x480", "show.mp4", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, 640,
         480, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CaptureRun run = capture(dir, c.args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const VideoFacts v = inspectVideo(dir / c.file, false);
        EXPECT_EQ(v.videoCodec, c.video);
        EXPECT_EQ(v.audioCodec, c.audio);
        // Every case holds 30 frames: the Matroska case runs 11 to 40, the others 1 to 30.
        EXPECT_EQ(v.videoPackets, 30);
        EXPECT_EQ(v.width, c.width);
        EXPECT_EQ(v.height, c.height);
        // Shown at 4:3 whatever the size.
        EXPECT_EQ(av_cmp_q(av_mul_q(v.aspect, AVRational{c.width, c.height}), AVRational{4, 3}), 0)
            << v.aspect.num << ":" << v.aspect.den;
        if (c.exactRate)
            EXPECT_EQ(av_cmp_q(v.frameRate, AVRational{25'175'000, 359'200}), 0)
                << v.frameRate.num << "/" << v.frameRate.den;
        else
            EXPECT_NEAR(av_q2d(v.frameRate), 25'175'000.0 / 359'200.0, 0.01);
    }
}

std::size_t lineCount(const fs::path& path)
{
    const auto bytes = readBytes(path);
    // Only newline characters are counted, so a final line without one is not counted.
    return std::size_t(std::count(bytes.begin(), bytes.end(), '\n'));
}

TEST(CaptureProgram, VideoAndFramesEndOnTheCreditsHeldInSilenceTraceUnchanged)
{
    const fs::path dir = showFolder("capture_hold");
    ASSERT_EQ(capture(dir, "--trace a.txt").exitCode, 0);
    // The full run's trace gives the number of show boundaries. Starting at shown - 4 puts five
    // show frames in each video before the hold.
    const std::uint64_t shown = lineCount(dir / "a.txt") - 1; // the last line is the state at exit
    const std::string tail = " --from " + std::to_string(shown - 4);

    // The default hold: five seconds of the credits after the show's last five frames.
    ASSERT_EQ(capture(dir, "--trace b.txt --video b.avi" + tail).exitCode, 0);
    // The trace must equal the full run's, so the held frames add no trace lines.
    EXPECT_TRUE(readBytes(dir / "a.txt") == readBytes(dir / "b.txt")) << "the hold is not in the trace";
    const VideoFacts whole = inspectVideo(dir / "b.avi", false);
    // Five seconds at about 70.086 Hz is 350.4 frames, so 350 are held.
    EXPECT_EQ(whole.videoPackets, 5 + 350) << "5 s at 70.086 Hz";
    EXPECT_EQ(whole.audioSamples, samplesUnder(whole.videoPackets));
    ASSERT_EQ(capture(dir, "--video c.avi --hold 0" + tail).exitCode, 0);
    EXPECT_EQ(inspectVideo(dir / "c.avi", false).videoPackets, 5) << "--hold 0 gives the show alone";

    // The held frames are the presenter's pictures of the end screen at
    // their boundaries: the cursor and the blinking cells change, nothing else.
    ASSERT_EQ(capture(dir, "--video d.avi --frames f --hold 0.5" + tail).exitCode, 0);
    // Half a second at about 70.086 Hz is 35.04 frames, so 35.
    const std::uint64_t held = 35; // 0.5 s
    const VideoFacts v = inspectVideo(dir / "d.avi", true);
    EXPECT_EQ(v.videoPackets, std::int64_t(5 + held));
    EXPECT_EQ(v.audioSamples, samplesUnder(v.videoPackets));
    auto ended = std::make_unique<DisplayState>();
    // The end screen is built once. Each held frame is the presenter's picture of that fixed state
    // at its own boundary, so any change comes only from the boundary number.
    showEndScreen(*ended);
    std::vector<std::vector<std::uint32_t>> expected;
    std::set<std::vector<std::uint32_t>> heldPictures;
    // Covers shown - 4 through shown + held: five show frames and 35 held ones, 40 PNG files in
    // all.
    for (std::uint64_t n = shown - 4; n <= shown + held; ++n) {
        const Png png = readPng(dir / "f" / frameFileName(n));
        ASSERT_GT(png.width, 0) << n;
        FrameImage image = fromPng(png);
        if (n > shown) {
            FrameImage presented;
            presentFrame(*ended, n, presented);
            for (std::uint32_t& p : presented.pixels)
                p &= 0xFFFFFFu;
            EXPECT_TRUE(image.pixels == presented.pixels) << "held frame " << n;
            // Distinct held pictures are collected. At least two must exist, showing the pictures
            // change with the boundary number.
            heldPictures.insert(image.pixels);
        }
        expected.push_back(enlarged(image, 720, 400));
    }
    // No frame may be written past the last held boundary.
    EXPECT_FALSE(fs::exists(dir / "f" / frameFileName(shown + held + 1)));
    EXPECT_GE(heldPictures.size(), 2u) << "the cursor does not blink";
    EXPECT_EQ(mismatchedFrames(v, expected), 0);

    // --to ends the hold as well; a run it stops before the end holds nothing.
    const std::string end = std::to_string(shown + 3);
    ASSERT_EQ(capture(dir, "--frames g --from " + std::to_string(shown) + " --to " + end).exitCode, 0);
    ASSERT_EQ(capture(dir, "--frames h --from 20 --to 22").exitCode, 0);
    std::size_t g = 0, h = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir / "g"))
        ++g;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir / "h"))
        ++h;
    // --from shown --to shown + 3 gives the last show boundary and three held ones, four files.
    // --from 20 --to 22 stops the run before the show ends, so it holds nothing: three files.
    EXPECT_EQ(g, 4u);
    EXPECT_EQ(h, 3u);
}

TEST(CaptureProgram, WithoutTheModuleItSaysWhereItLooked)
{
    const fs::path dir = testing::makeTempDir("capture_nomodule");
    const fs::path err = dir / "stderr.txt";
    // Standard output is kept here too, because the program prints its own loading message there.
    const std::string command = "cd '" + dir.string() + "' && '" + binDir().string() +
                                "/retrace-capture' --trace t > out.txt 2> '" + err.string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    // With no module, the program must exit 255 and print the message, followed by a bell
    // character, on standard output.
    EXPECT_EQ(WEXITSTATUS(status), 255);
    const auto out = readBytes(dir / "out.txt");
    EXPECT_EQ(std::string(out.begin(), out.end()), "File loading error!\a");
    const auto bytes = readBytes(err);
    const std::string said(bytes.begin(), bytes.end());
    // Standard error must name the module, the current folder in canonical form, and a
    // share/retrace folder: every place searched.
    EXPECT_NE(said.find("TOBRIS.S3M"), std::string::npos) << said;
    EXPECT_NE(said.find(fs::canonical(dir).string()), std::string::npos) << said;
    EXPECT_NE(said.find("share/retrace"), std::string::npos) << said;

    // --data names the one place.
    std::system((std::string("cd '") + dir.string() + "' && '" + binDir().string() +
                 "/retrace-capture' --trace t --data '" + (dir / "elsewhere").string() + "' > out.txt 2> '" +
                 err.string() + "'").c_str());
    const auto again = readBytes(err);
    const std::string saidAgain(again.begin(), again.end());
    EXPECT_NE(saidAgain.find((dir / "elsewhere").string()), std::string::npos) << saidAgain;
    EXPECT_EQ(saidAgain.find("share/retrace"), std::string::npos) << saidAgain;
}

TEST(CaptureProgram, WithoutTheModuleNoOutputIsMadeOrTouched)
{
    // Outputs are made only once the run can start.
    const fs::path dir = testing::makeTempDir("capture_nomodule_outputs");
    testing::writeFile(dir / "KUVENDA.DAT", {});
    // The trace file already exists with known bytes. It must be unchanged afterwards, so no
    // output may be opened before the module is found.
    testing::writeFile(dir / "t.txt", {'k', 'e', 'e', 'p'});
    const CaptureRun run = capture(dir, "--trace t.txt --audio a.wav --video v.avi --frames f");
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_NE(run.err.find("TOBRIS.S3M"), std::string::npos) << run.err;
    for (const char* made : {"a.wav", "v.avi", "f"})
        EXPECT_FALSE(fs::exists(dir / made)) << made;
    EXPECT_EQ(readBytes(dir / "t.txt"), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
}

// retrace-capture copied into `dir`/bin, with no video module beside it, run
// in `dir` with its standard error kept.
CaptureRun captureCopy(const fs::path& dir, const std::string& args)
{
    fs::create_directories(dir / "bin");
    // skip_existing lets later calls reuse the first copy. Run as bin/retrace-capture, the program
    // looks beside itself in dir/bin, where no video module has been placed.
    fs::copy_file(binDir() / "retrace-capture", dir / "bin" / "retrace-capture", fs::copy_options::skip_existing);
    return runIn(dir, "bin/retrace-capture", args);
}

TEST(CaptureProgram, OnlyAVideoNeedsTheVideoModule)
{
    const fs::path dir = showFolder("capture_no_video_module");
    // Trace, audio and frames outputs must succeed without the video module.
    for (const char* args : {"--trace t.txt --to 5", "--audio a.wav --to 5", "--frames f --to 2 --hold 0"})
        EXPECT_EQ(captureCopy(dir, args).exitCode, 0) << args;

    // Missing, not a module, or from another build: one line naming the
    // file and exit 1, with no output made. The video module is looked for
    // beside the program, never in the current folder.
    fs::copy_file(binDir() / "retrace-video.so", dir / "retrace-video.so");
    const std::vector<std::uint8_t> junk{'n', 'o', 't', ' ', 'E', 'L', 'F'};
    const struct {
        const char* name;
        std::function<void()> place;
        std::string said;
    } cases[] = {
        {"missing", [] {}, "retrace-video.so was not found; looked in " + fs::canonical(dir / "bin").string()},
        {"junk", [&] { testing::writeFile(dir / "bin" / "retrace-video.so", junk); },
         "the video module " + fs::canonical(dir / "bin").string() + "/retrace-video.so cannot be loaded"},
        {"stale",
         [&] { fs::copy_file(RETRACE_STALE_VIDEO_MODULE, dir / "bin" / "retrace-video.so",
                             fs::copy_options::overwrite_existing); },
         "/retrace-video.so belongs to another build of retrace-capture"},
    };
    for (const auto& c : cases) {
        c.place();
        // Every case asks for a video alongside other outputs. None of those outputs may exist
        // afterwards, and standard error must be exactly one line.
        const CaptureRun run = captureCopy(dir, "--trace late.txt --video v.avi --audio late.wav");
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": " << run.err;
        for (const char* made : {"late.txt", "v.avi", "late.wav"})
            EXPECT_FALSE(fs::exists(dir / made)) << c.name << ": " << made;
    }
}

// The names in `dir`, but the program's standard error.
std::set<std::string> filesIn(const fs::path& dir)
{
    std::set<std::string> names;
    // Names are relative to `dir` and include subfolders. stderr.txt is left out because every run
    // rewrites it.
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.path().filename() != "stderr.txt")
            names.insert(fs::relative(entry.path(), dir).string());
    return names;
}

TEST(CaptureProgram, RefusesWhatItCannotMeanAndWritesNothing)
{
    const fs::path dir = showFolder("capture_refused");
    // The hard link is the module under another name. Writing to it would change the module, so
    // the output must be refused by file identity, not by name.
    fs::create_hard_link(dir / "TOBRIS.S3M", dir / "tune.s3m");
    fs::create_directories(dir / "elsewhere");
    // A second data file lets --data elsewhere with "elsewhere/none/../KUVENDA.DAT" resolve to the
    // data file itself through a folder that does not exist.
    testing::writeFile(dir / "elsewhere" / "KUVENDA.DAT", {});
    // Each refused run must leave the set of names unchanged. The module's bytes are checked once
    // at the end.
    const std::set<std::string> before = filesIn(dir);
    const auto module = readBytes(dir / "TOBRIS.S3M");
    struct Case {
        std::vector<std::string> args;
        const char* named; // in the message
    } cases[] = {
        {{"--key-at", " -1", "--trace", "t.txt"}, "--key-at"},
        {{"--key-at", "-1", "--trace", "t.txt"}, "--key-at"},
        {{"--key-at", "+5", "--trace", "t.txt"}, "--key-at"},
        {{"--to", "18446744073709551616", "--trace", "t.txt"}, "--to"},
        {{"--to", "10000001", "--trace", "t.txt"}, "--to"},
        {{"--from", "5 ", "--frames", "f"}, "--from"},
        {{"--card", " 2", "--audio", "a.wav"}, "--card"},
        {{"--hold", " 1", "--video", "v.avi"}, "--hold"},
        {{"--hold", "0x10", "--video", "v.avi"}, "--hold"},
        {{"--hold", "nan", "--video", "v.avi"}, "--hold"},
        {{"--hold", "1e3", "--video", "v.avi"}, "--hold"},
        {{"--size", "4294967616x4294967496", "--video", "v.avi"}, "--size"},
        {{"--size", "640x-480", "--video", "v.avi"}, "--size"},
        {{"--size", " 640x480", "--video", "v.avi"}, "--size"},
        {{"--size", "640x480", "--trace", "t.txt"}, "--size"},
        {{"--trace", ""}, "--trace"},
        {{"--audio", ""}, "--audio"},
        {{"--video", ""}, "--video"},
        {{"--frames", ""}, "--frames"},
        {{"--data", "", "--trace", "t.txt"}, "--data"},
        {{"--trace", "TOBRIS.S3M"}, "TOBRIS.S3M"},
        {{"--audio", "./KUVENDA.DAT"}, "KUVENDA.DAT"},
        {{"--trace", "tune.s3m"}, "tune.s3m"}, // the module by another name
        {{"--data", "elsewhere", "--audio", "elsewhere/none/../KUVENDA.DAT"}, "KUVENDA.DAT"},
        {{"--trace", "same.txt", "--audio", "./same.txt"}, "same.txt"},
        {{"--video", "late.avi", "--from", "9000"}, "--from"},
        {{"--frames", "f", "--from", "7000", "--to", "7100"}, "--from"},
        {{}, "nothing to write"},
        {{"--key-at", "300", "--card", "5"}, "nothing to write"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args)
            shown += "'" + a + "' ";
        SCOPED_TRACE(shown);
        // runProgram passes each argument as its own word, so " -1" reaches the program with its
        // space intact.
        const testing::ProgramRun run = testing::runProgram("retrace-capture", c.args, dir, {60, 0});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_EQ(filesIn(dir), before);
    }
    EXPECT_TRUE(readBytes(dir / "TOBRIS.S3M") == module);
}

TEST(CaptureProgram, TakesEveryValueWithinItsRange)
{
    const fs::path dir = showFolder("capture_accepted");
    ASSERT_EQ(capture(dir, "--trace t.txt").exitCode, 0);
    // The last boundary a video or the frames can begin at: the last of the held credits.
    const std::uint64_t last = lineCount(dir / "t.txt") - 1 + 350;
    const CaptureRun lastFrame = capture(dir, "--frames f --from " + std::to_string(last));
    ASSERT_EQ(lastFrame.exitCode, 0) << lastFrame.err;
    // Starting at that last boundary writes exactly one file, and one boundary later is refused
    // with exit 2.
    EXPECT_EQ(filesIn(dir / "f"), std::set<std::string>{frameFileName(last)});
    EXPECT_EQ(capture(dir, "--frames g --from " + std::to_string(last + 1)).exitCode, 2);

    // Values at the accepted edges: the smallest size, a fractional hold, card 5, --from 1 and a
    // --key-at of 10,000,000. --to 3 gives three video packets.
    const CaptureRun edges = capture(dir, "--video v.avi --size 320x200 --hold 0.5 --card 5 --from 1 --to 3 "
                                          "--key-at 10000000 --audio a.wav");
    EXPECT_EQ(edges.exitCode, 0) << edges.err;
    EXPECT_EQ(inspectVideo(dir / "v.avi", false).videoPackets, 3);
}

TEST(CaptureRun, MeasuredLengthIsTheRunsOwnWithTheHold)
{
    // What the progress bar counts to, and what --from may not pass.
    class Counter final : public FrameSink {
    public:
        // Counts every boundary it is handed. It is registered as both a show sink and a hold
        // sink, so the count includes held boundaries.
        void onFrameBoundary(std::uint64_t, const DisplayState&) override { ++count; }
        std::uint64_t count = 0;
    };
    struct Case {
        std::uint64_t keyAt, lastBoundary, expected;
    } cases[] = {{0, 0, 7490 + 350}, {7300, 0, 7586 + 350}, {0, 7600, 7600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyAt);
        Counter counter;
        HeadlessOptions options;
        options.dataDirectory = binDir().string();
        options.keyAt = c.keyAt;
        options.lastBoundary = c.lastBoundary;
        options.holdBoundaries = 350;
        // Measuring first and then running with the same options must give the same total. The
        // progress bar and the --from limit rely on the measured figure.
        const HeadlessResult measured = measureHeadless(options);
        options.sinks.push_back(&counter);
        options.holdSinks.push_back(&counter);
        runHeadless(options);
        EXPECT_EQ(measured.boundaries + measured.heldBoundaries, c.expected);
        EXPECT_EQ(counter.count, c.expected);
    }
}

// retrace-capture started in `dir`, its standard error into dir/stderr.txt.
pid_t startCapture(const fs::path& dir, const std::vector<std::string>& args)
{
    const std::string program = (binDir() / "retrace-capture").string();
    const std::string err = (dir / "stderr.txt").string();
    // argv is built before the fork, so after it the child only opens files, changes folder,
    // duplicates descriptors and calls execv. Any failure ends the child with 127.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child truncates the error file itself, so a previous run's text is gone before the
        // program writes.
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int nullFd = ::open("/dev/null", O_WRONLY);
        if (errFd < 0 || nullFd < 0 || ::chdir(dir.c_str()) != 0)
            ::_exit(127);
        ::dup2(nullFd, 1);
        ::dup2(errFd, 2);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

// Waits until `path` holds `lines` lines; false after a minute.
bool waitForLines(const fs::path& path, std::size_t lines)
{
    // Polls every 20 ms. A missing file counts as not ready, and the wait gives up after 60
    // seconds.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < giveUp) {
        if (fs::exists(path) && lineCount(path) >= lines)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

int exitStatus(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads a little-endian 32-bit number.
std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    // Byte `at` is the lowest. This reads the RIFF and data sizes in a WAV header.
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
           std::uint32_t(bytes[at + 3]) << 24;
}

TEST(CaptureProgram, ASignalEndsEveryOutputCompleteAtTheFrameItNames)
{
    // The key comes too late for the show to end: the signal alone ends it,
    // once the outputs are well under way.
    const fs::path dir = showFolder("capture_signal");
    struct Case {
        int signal;
        std::vector<std::string> video;
        const char* file;
    } cases[] = {{SIGINT, {"--video", "v.avi"}, "v.avi"},
                 {SIGTERM, {"--video", "v.mp4", "--codec", "h264", "--size", "320x200"}, "v.mp4"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        fs::remove(dir / "t.txt");
        // A --key-at of 10,000,000 keeps the show from ending, so only the signal can stop the
        // run.
        std::vector<std::string> args{"--key-at", "10000000", "--trace", "t.txt", "--audio", "a.wav"};
        args.insert(args.end(), c.video.begin(), c.video.end());
        const pid_t pid = startCapture(dir, args);
        ASSERT_GT(pid, 0);
        // The signal is sent even if the wait timed out, so the child is never left running.
        // `begun` is asserted only after the child has been reaped.
        const bool begun = waitForLines(dir / "t.txt", 300);
        ::kill(pid, c.signal);
        // The program must exit with 128 plus the signal number, for example 130 for SIGINT.
        EXPECT_EQ(exitStatus(pid), 128 + c.signal);
        ASSERT_TRUE(begun);
        const auto said = readBytes(dir / "stderr.txt");
        const std::string err(said.begin(), said.end());
        const std::size_t at = err.find("after boundary ");
        ASSERT_NE(at, std::string::npos) << err;
        // 15 is the length of "after boundary ", so the number that follows is parsed.
        const std::int64_t n = std::stoll(err.substr(at + 15));
        ASSERT_GE(n, 300) << err;

        // Every output as a run asked to end there writes it.
        args.insert(args.end(), {"--to", std::to_string(n)});
        // Indices 3, 5 and 7 are the trace, audio and video file names. Renaming them keeps the
        // second run from overwriting the first run's outputs.
        for (std::string* name : {&args[3], &args[5], &args[7]})
            *name = "to-" + *name;
        ASSERT_EQ(testing::runProgram("retrace-capture", args, dir, {120, 0}).exitCode, 0);
        EXPECT_TRUE(readBytes(dir / "t.txt") == readBytes(dir / "to-t.txt")) << "the trace";
        const auto wav = readBytes(dir / "a.wav");
        ASSERT_GT(wav.size(), 44u);
        // After the signal the WAV header must be completed: the RIFF size at offset 4 is the file
        // size minus 8, and the data size at 40 is the file size minus 44.
        EXPECT_EQ(le32(wav, 4), wav.size() - 8);
        EXPECT_EQ(le32(wav, 40), wav.size() - 44);
        EXPECT_TRUE(wav == readBytes(dir / "to-a.wav")) << "the sound";
        const VideoFacts v = inspectVideo(dir / c.file, false);
        ASSERT_TRUE(v.opened);
        EXPECT_EQ(v.videoPackets, n);
        EXPECT_EQ(v.videoPackets, inspectVideo(dir / ("to-" + std::string(c.file)), false).videoPackets);
        // The signalled video must hold at least the sound under its n frames.
        EXPECT_GE(v.audioSamples, samplesUnder(n));
    }
}

TEST(VideoWriter, AWorkersExceptionFailsTheVideoNamingTheFile)
{
    const fs::path dir = testing::makeTempDir("capture_worker_throws");
    const struct {
        std::function<void(std::int64_t)> hook;
        const char* said;
    } cases[] = {{[](std::int64_t first) { if (first == 210) throw std::bad_alloc(); }, "out of memory"},
                 {[](std::int64_t) { throw std::runtime_error("no room for the interval"); },
                  "no room for the interval"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        VideoSettings settings;
        settings.path = (dir / "show.avi").string();
        settings.width = 320;
        settings.height = 200;
        settings.workerHook = c.hook;
        std::string error;
        auto writer = VideoWriter::open(settings, error);
        ASSERT_TRUE(writer) << error;
        // 630 frames are three intervals, enough to reach the interval at 210.
        for (int n = 1; n <= 3 * 210; ++n)
            writer->onFrameBoundary(std::uint64_t(n), changingDisplay(n));
        EXPECT_FALSE(writer->finish(error));
        // finish must fail, and the error must name the file in quotes and carry the exception's
        // text ("out of memory" for bad_alloc).
        EXPECT_NE(error.find("'" + settings.path + "'"), std::string::npos) << error;
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
    }
}


// Peak signal to noise of `got` against `expected`, in dB.
double psnr(const std::vector<double>& expected, const std::uint8_t* got)
{
    double error = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        error += (expected[i] - got[i]) * (expected[i] - got[i]);
    // Identical data returns 99 rather than dividing by zero. A mean squared error of 6.5 gives 10
    // * log10(65,025 / 6.5), about 40 dB.
    return error == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(expected.size()) / error);
}

TEST(VideoWriter, H264FromThePaletteDecodesToTheSharpPicture)
{
    // Pictures of large areas, as the show's are: mode 13h in 16 x 10 blocks
    // whose colours move, the block mode, and text. The planes are compared
    // with BT.709 studio range worked out here from the sharp RGB picture.
    const fs::path dir = testing::makeTempDir("capture_h264_palette");
    std::string error;
    VideoSettings settings;
    settings.path = (dir / "show.mp4").string();
    settings.codec = VideoCodec::H264;
    settings.width = 640;
    settings.height = 480;
    auto writer = VideoWriter::open(settings, error);
    ASSERT_TRUE(writer) << error;
    std::vector<FrameImage> shown;
    constexpr int Frames = 24;
    for (int n = 1; n <= Frames; ++n) {
        // Frames 1 to 16 are Mode 13h, 17 to 20 block mode and 21 to 24 text.
        DisplayState d = patternedDisplay(n > 20 ? DisplayMode::TextMode3 : n > 16 ? DisplayMode::BlockMode
                                                                                   : DisplayMode::Mode13h, 0);
        for (std::size_t i = 0; i < d.VideoMemory.size(); ++i)
            d.VideoMemory[i] = std::uint8_t((i % 320) / 16 + (i / 320) / 10 * 20);
        for (std::size_t i = 0; i < d.DacPalette.size(); ++i)
            d.DacPalette[i] = std::uint8_t((i * 5 + std::size_t(n)) % 64);
        writer->onFrameBoundary(std::uint64_t(n), d);
        FrameImage image;
        presentFrame(d, std::uint64_t(n), image);
        shown.push_back(image);
    }
    ASSERT_TRUE(writer->finish(error)) << error;
    const VideoFacts v = inspectVideo(settings.path, true);
    ASSERT_EQ(v.planes.size(), std::size_t(Frames));
    // BT.709 luma weights, with green taking what red and blue leave: 0.7152.
    const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    for (int n = 0; n < Frames; ++n) {
        const std::vector<std::uint32_t> rgb = enlarged(shown[std::size_t(n)], 640, 480);
        std::vector<double> luma, chroma;
        std::vector<double> cb(320 * 240, 0), cr(320 * 240, 0);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                const std::uint32_t p = rgb[std::size_t(y * 640 + x)];
                const double r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
                const double l = kr * r + kg * g + kb * b;
                // Studio-range luma maps 0..255 to 16..235.
                luma.push_back(16 + 219 * l / 255);
                // Each of the four pixels in a 2 x 2 block adds a quarter of its chroma, which
                // gives the 4:2:0 average, centred on 128.
                cb[std::size_t(y / 2 * 320 + x / 2)] += (128 + 224 * (b - l) / (2 * (1 - kb)) / 255) / 4;
                cr[std::size_t(y / 2 * 320 + x / 2)] += (128 + 224 * (r - l) / (2 * (1 - kr)) / 255) / 4;
            }
        chroma = cb;
        chroma.insert(chroma.end(), cr.begin(), cr.end());
        // The codec's noise: under 40 dB only where every 4 x 4 block or
        // every glyph differs (a wrong matrix or plane gives 25 dB or less).
        const double floor = n >= 20 ? 32 : n >= 16 ? 36 : 40;
        const std::uint8_t* planes = v.planes[std::size_t(n)].data();
        EXPECT_GT(psnr(luma, planes), floor) << "frame " << n;
        // Cb follows the luma plane and Cr follows Cb in the decoded planes, matching the order in
        // which chroma is built here.
        EXPECT_GT(psnr(chroma, planes + luma.size()), floor) << "frame " << n;
    }
}

TEST(CaptureProgram, TheVgaLookGivesTheSameBytesEveryRun)
{
    const fs::path dir = showFolder("capture_look");
    for (const char* out : {"a", "b"}) {
        const std::string name(out);
        const CaptureRun frames =
            capture(dir, "--frames " + name + " --look vga --size 640x480 --from 20 --to 22 --hold 0");
        ASSERT_EQ(frames.exitCode, 0) << frames.err;
        const CaptureRun video = capture(dir, "--video " + name + ".mkv --codec ffv1 --look vga --size 960x720 --to 6");
        ASSERT_EQ(video.exitCode, 0) << video.err;
    }
    for (const char* frame : {"frame-000020.png", "frame-000022.png"}) {
        EXPECT_EQ(readBytes(dir / "a" / frame), readBytes(dir / "b" / frame)) << frame;
        const Png png = readPng(dir / "a" / frame);
        EXPECT_EQ(png.width, 640);
        EXPECT_EQ(png.height, 480);
        EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_RGB);
    }
    EXPECT_EQ(readBytes(dir / "a.mkv"), readBytes(dir / "b.mkv"));
    const VideoFacts v = inspectVideo(dir / "a.mkv", false);
    EXPECT_EQ(v.width, 960);
    EXPECT_EQ(v.videoPackets, 6);
    // Without --size, the look is drawn at 1600 x 1200.
    ASSERT_EQ(capture(dir, "--frames c --look vga --from 3 --to 3").exitCode, 0);
    // The width must be 1600, the size the look is drawn at without --size.
    EXPECT_EQ(readPng(dir / "c" / "frame-000003.png").width, 1600);
}

} // namespace
} // namespace retrace
