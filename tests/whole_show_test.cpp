// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "headless/headless.h"
#include "headless/png_writer.h"
#include "headless/trace.h"
#include "music/music_control.h"
#include "shell/module_loader.h"
#include "shell/start_screen.h"
#include "shell/startup.h"
#include "show/data_file.h"
#include "show/sequencer.h"
#include "test_support.h"

namespace retrace {
namespace {

using testing::binDir;
using testing::readBytes;

// The frame cost of every phase of the run, worked out from the palette
// maxima of the data file: every fade ends one frame after its last change.
struct ShowTiming {
    const std::vector<std::uint8_t>& dat;
    int globalVolume;

    const std::uint8_t* chunk(int k) const { return dat.data() + DataChunks[k - 1].offset; }
    int maxOf(int k, std::size_t from, std::size_t to) const // bytes [from, to) of chunk k
    {
        return *std::max_element(chunk(k) + from, chunk(k) + to);
    }
    int maxOf(int k) const { return maxOf(k, 0, DataChunks[k - 1].size); }
    static int halfUp(int n) { return (n + 1) / 2; }

    int fontDissolve() const { return 9 * 2; }
    int flashPicture() const
    {
        // To white from black, down to the picture, hold, up to white again, to black.
        const int minimum = *std::min_element(chunk(2), chunk(2) + 768);
        return 64 + (64 - minimum) + 160 + (64 - minimum) + 64;
    }
    int plasmaLogo() const
    {
        // PaletteBuffer: backdrop in entry 0, chunk 2's entries 1..127, chunk 4 above.
        const int m = std::max({int(LogoBackdrop[0]), int(LogoBackdrop[1]), int(LogoBackdrop[2]), maxOf(2, 3, 384),
                                maxOf(4)});
        return 2 * m + 40;
    }
    int cyclePicture() const { return (maxOf(6) + 1) + 400 + (maxOf(6) + 1); }
    int starfield() const
    {
        // Each figure fades entries 0 and 1 in, holds until its 212th frame,
        // then fades them out two steps a frame.
        const int stars = maxOf(8) + 1;
        const int figure = 211 + halfUp(maxOf(8, 0, 6) + 1);
        return stars + 1 + 8 * figure + stars;
    }
    int bands() const { return 40 + 98 + 57 + (maxOf(9, 15, 18) + 1) + 170 + 98; }
    int panels() const
    {
        const int holds[5] = {110, 110, 180, 220, 300};
        int frames = 0;
        for (int k = 1; k <= 5; ++k)
            frames += 2 * (maxOf(9 + k) + 1) + holds[k - 1];
        return frames;
    }
    int slidingWipe() const { return 79; }
    int marquee() const
    {
        // The fade-out starts from the lamp colours of page 4's last window
        // (t = 319) beside chunk 15's entries 0 and 201..255.
        bool anyLit = false;
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 25; ++c) {
                const int at = 319 + 320 * r + c; // past the page: the zeros the dissolve left
                anyLit = anyLit || (at < 2560 && chunk(19)[at] != 0);
            }
        const int last = std::max({maxOf(15, 0, 3), maxOf(15, 603, 768), 18, anyLit ? 63 : 0});
        return (maxOf(15) + 1) + 4 * 320 + (last + 1);
    }
    int blockScroller() const { return 2 + 50 + 256 + 80; }
    // Closing picture up to its first pulse, after step 11's own wait.
    int closingFadeIn() const { return 1 + maxOf(22) + 1; }
    int pulse() const
    {
        const int q = maxOf(22, 0, 39); // entries 0..12
        return (q + 1) + halfUp(q + 1);  // down one step a frame, up two
    }
    int closingFadeOut() const { return maxOf(22) + 1; }
    int musicFade() const { return FadeDelayFrames * globalVolume; }

    // Boundaries from the start of the run to the end of the closing fade-in.
    int beforePulses() const
    {
        return fontDissolve() + 1 + flashPicture() + plasmaLogo() + cyclePicture() + starfield() + bands() +
               panels() + slidingWipe() + marquee() + blockScroller() + closingFadeIn();
    }
    // The key is tested after each complete pulse; a key that arrives at
    // boundary K is seen by the first test at or after K.
    int pulsesFor(std::uint64_t keyAt) const
    {
        const std::int64_t after = std::int64_t(keyAt) - beforePulses();
        return after <= 0 ? 1 : int((after + pulse() - 1) / pulse());
    }
    std::uint64_t total(std::uint64_t keyAt) const
    {
        return std::uint64_t(beforePulses() + pulsesFor(keyAt) * pulse() + closingFadeOut() + musicFade());
    }
};

class WholeShow : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto datPath = binDir() / DataFileName;
        const auto modPath = binDir() / ModuleFileName;
        ASSERT_TRUE(std::filesystem::exists(datPath)) << datPath << " is missing: the asset tool has not written it";
        ASSERT_TRUE(std::filesystem::exists(modPath)) << modPath << " is missing: the music tool has not written it";
        dat = readBytes(datPath);
        module = readBytes(modPath);
        ASSERT_GE(dat.size(), DataFileSize);
        ASSERT_GT(module.size(), GlobalVolumeOffset);
    }

    HeadlessResult run(std::uint64_t keyAt, std::vector<FrameSink*> sinks = {}) const
    {
        return runIn(binDir(), keyAt, std::move(sinks));
    }

    static HeadlessResult runIn(const std::filesystem::path& dir, std::uint64_t keyAt, std::vector<FrameSink*> sinks = {})
    {
        HeadlessOptions options;
        options.dataDirectory = dir.string();
        options.keyAt = keyAt;
        options.sinks = std::move(sinks);
        return runHeadless(options);
    }

    ShowTiming timing() const { return {dat, module[GlobalVolumeOffset]}; }

    std::vector<std::uint8_t> dat;
    std::vector<std::uint8_t> module;
};

TEST_F(WholeShow, RunsForTheFramesItsPalettesDemandWithAnEarlyKey)
{
    const ShowTiming t = timing();
    const HeadlessResult r = run(0);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.boundaries, t.total(0)) << "up to the pulses " << t.beforePulses() << ", pulse " << t.pulse()
                                        << ", music fade " << t.musicFade();
    EXPECT_EQ(r.finalState.mode, DisplayMode::TextMode3);
}

TEST_F(WholeShow, AKeyAtTheLastBoundaryOfAPulseEndsThatPulseAndOneLaterWaitsAnother)
{
    const ShowTiming t = timing();
    const std::uint64_t endOfSecond = std::uint64_t(t.beforePulses() + 2 * t.pulse());
    ASSERT_EQ(t.pulsesFor(endOfSecond), 2);
    ASSERT_EQ(t.pulsesFor(endOfSecond + 1), 3);
    EXPECT_EQ(run(endOfSecond).boundaries, t.total(endOfSecond));
    EXPECT_EQ(run(endOfSecond + 1).boundaries, t.total(endOfSecond + 1));
}

// ---- The run as a host drives it ----

// Everything a run needs, wired as the headless run wires it but with no
// clock at all: the test is the host and advances the run itself.
struct HandDriven {
    explicit HandDriven(const std::filesystem::path& dir)
    {
        intro->display.state = makeStartScreen("/retrace", "retrace");
        intro->show.dataDirectory = dir.string();
        intro->keyboard = &keys;
        keys.pushKey(0x1C0D);
        run = std::make_unique<IntroRun>(*intro, music, module, checks, stdout, dir.string());
    }
    std::unique_ptr<Intro> intro = std::make_unique<Intro>();
    KeyBuffer keys;
    MusicControl music;
    ModuleImage module;
    MachineChecks checks{[] { return true; }, [] { return true; }};
    std::unique_ptr<IntroRun> run;
};

TEST_F(WholeShow, AHostAdvancingTheRunSeesEveryBoundaryOfTheClockedRun)
{
    const HeadlessResult clocked = run(0);
    HandDriven h(binDir());
    const std::uint64_t framesBefore = Routine::framesMade();
    std::uint64_t boundaries = 0;
    while (h.run->advance())
        ++boundaries;
    const std::uint64_t frames = Routine::framesMade() - framesBefore;
    EXPECT_EQ(boundaries, clocked.boundaries);
    EXPECT_EQ(h.run->exitCode(), ExitSuccess);
    EXPECT_EQ(traceLine(0, h.run->shown()), traceLine(0, clocked.finalState)); // the end screen
    // A routine frame for each scene, fade and figure; none for a boundary.
    EXPECT_LT(frames, 100u) << "over " << boundaries << " boundaries";
}

TEST_F(WholeShow, ARunStoppedOrDroppedAtABoundaryEndsThereQuietly)
{
    constexpr std::uint64_t At = 1000;
    HeadlessOptions options;
    options.dataDirectory = binDir().string();
    options.lastBoundary = At;
    const HeadlessResult clocked = runHeadless(options);

    // The clock ends its run at the wait after boundary At: the show has
    // done that boundary's work, and stops where it waits for the next.
    HandDriven stopped(binDir());
    for (std::uint64_t n = 0; n <= At; ++n)
        ASSERT_TRUE(stopped.run->advance());
    stopped.run->stop();
    EXPECT_TRUE(stopped.run->ended());
    EXPECT_FALSE(stopped.run->advance());
    EXPECT_EQ(stopped.run->exitCode(), ExitSuccess);
    EXPECT_EQ(stopped.intro->show.dataFile.handle, nullptr);
    EXPECT_EQ(traceLine(At, stopped.run->shown()), traceLine(At, clocked.finalState)); // no end screen

    HandDriven dropped(binDir());
    for (std::uint64_t n = 0; n < At; ++n)
        ASSERT_TRUE(dropped.run->advance());
    dropped.run.reset();
    EXPECT_EQ(dropped.intro->show.dataFile.handle, nullptr);
}

// ---- The show as it is stored in tests/expected ----
//
// `make expected` writes these files anew from the build, when a change is
// meant to alter the show; the diff then shows what it altered.

const std::filesystem::path ExpectedDir = RETRACE_EXPECTED_DIR;

// Collects the trace of a run in memory.
class TraceLines final : public FrameSink {
public:
    void onFrameBoundary(std::uint64_t boundary, const DisplayState& shown) override
    {
        lines.push_back(traceLine(boundary, shown));
    }
    std::vector<std::string> lines;
};

std::vector<std::string> linesOf(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line + "\n");
    return lines;
}

// Where two traces part: the first boundary and field that differ.
std::string firstDifference(const std::vector<std::string>& expected, const std::vector<std::string>& actual)
{
    static const char* const fields[] = {"boundary", "mode", "display start", "video memory", "DAC",
                                         "text screen", "font", "cursor"};
    for (std::size_t i = 0; i < std::max(expected.size(), actual.size()); ++i) {
        if (i >= expected.size() || i >= actual.size())
            return "line " + std::to_string(i + 1) + ": one trace ends, the other goes on";
        if (expected[i] == actual[i])
            continue;
        std::istringstream e(expected[i]), a(actual[i]);
        for (const char* field : fields) {
            std::string x, y;
            e >> x;
            a >> y;
            if (x != y)
                return "boundary " + std::to_string(i + 1) + ": " + field + " is " + y + ", expected " + x;
        }
    }
    return {};
}

struct ExpectedTrace {
    std::uint64_t keyAt;
    const char* file;
};

class StoredShow : public WholeShow, public ::testing::WithParamInterface<ExpectedTrace> {};

TEST_P(StoredShow, TraceIsTheStoredOne)
{
    TraceLines trace;
    const HeadlessResult r = run(GetParam().keyAt, {&trace});
    trace.lines.push_back(traceLine(r.boundaries + 1, r.finalState)); // the state at exit, as capture writes it
    const auto expectedPath = ExpectedDir / GetParam().file;
    const auto expected = linesOf(expectedPath);
    ASSERT_FALSE(expected.empty()) << expectedPath << " is missing";
    const std::string where = firstDifference(expected, trace.lines);
    if (!where.empty()) {
        const auto actualPath = std::filesystem::path(expectedPath).replace_extension(".actual.trace");
        std::ofstream out(actualPath, std::ios::binary);
        for (const std::string& line : trace.lines)
            out << line;
        ADD_FAILURE() << "the show differs from " << expectedPath << " at " << where << "; this run's trace is "
                      << actualPath << " (make expected stores it when the change is meant)";
    }
}

// A key pressed before the closing picture waits in the buffer: the show
// is the same as with the key there from the start.
INSTANTIATE_TEST_SUITE_P(Keys, StoredShow,
                         ::testing::Values(ExpectedTrace{0, "show-key0.trace"}, ExpectedTrace{3000, "show-key0.trace"},
                                           ExpectedTrace{7300, "show-key7300.trace"}),
                         [](const ::testing::TestParamInfo<ExpectedTrace>& info) {
                             return "KeyAt" + std::to_string(info.param.keyAt);
                         });

// Keeps the frames of the stored pictures' boundaries as PNG files.
TEST_F(WholeShow, ReferenceFramesAreTheStoredPictures)
{
    std::vector<std::uint64_t> boundaries;
    for (const auto& entry : std::filesystem::directory_iterator(ExpectedDir)) {
        std::uint64_t n = 0;
        if (std::sscanf(entry.path().filename().c_str(), "frame-%06" SCNu64 ".png", &n) == 1 &&
            entry.path().filename() == frameFileName(n))
            boundaries.push_back(n);
    }
    ASSERT_GE(boundaries.size(), 5u) << "reference frames are missing from " << ExpectedDir;
    const auto dir = testing::makeTempDir("reference-frames");
    std::vector<std::unique_ptr<PngFrameWriter>> writers;
    std::vector<FrameSink*> sinks;
    for (const std::uint64_t n : boundaries) {
        writers.push_back(std::make_unique<PngFrameWriter>(dir, n, n));
        sinks.push_back(writers.back().get());
    }
    run(0, sinks);
    for (const std::uint64_t n : boundaries) {
        const auto expectedPath = ExpectedDir / frameFileName(n);
        const testing::Png expected = testing::readPng(expectedPath);
        ASSERT_NE(expected.colourType, -1) << expectedPath;
        if (testing::readPng(dir / frameFileName(n)) == expected)
            continue;
        const auto actualPath = std::filesystem::path(expectedPath).replace_extension(".actual.png");
        std::filesystem::copy_file(dir / frameFileName(n), actualPath, std::filesystem::copy_options::overwrite_existing);
        ADD_FAILURE() << "boundary " << n << " is not the picture stored in " << expectedPath << "; this run's is "
                      << actualPath;
    }
    std::filesystem::remove_all(dir);
}

// A data file whose palettes all have different maxima (and chunk 2 a
// minimum above 0), so that each fade's length shows in the total.
std::vector<std::uint8_t> variedDataFile()
{
    std::vector<std::uint8_t> bytes(DataFileSize);
    for (int k = 1; k <= 23; ++k) {
        const ChunkLayout& c = DataChunks[k - 1];
        const bool palette = c.target == ChunkTarget::PaletteBuffer;
        for (std::uint32_t i = 0; i < c.size; ++i) {
            std::uint8_t v = std::uint8_t((i * 37 + std::uint32_t(k) * 11) % 251);
            if (palette) {
                const int cap = k == 22 && i < 39 ? 30 : k == 8 && i < 6 ? 20 : k == 9 && i >= 15 && i < 18 ? 25 : 30 + k;
                v = std::uint8_t(k == 2 ? 10 + (i * 13) % 41 : (i * 13 + std::uint32_t(k)) % std::uint32_t(cap + 1));
            }
            bytes[c.offset + i] = v;
        }
    }
    return bytes;
}

TEST_F(WholeShow, LengthFollowsThePaletteMaximaOfAnyDataFile)
{
    const auto dir = testing::makeTempDir("varied-show");
    const auto varied = variedDataFile();
    testing::writeFile(dir / DataFileName, varied);
    auto moduleBytes = module;
    moduleBytes[GlobalVolumeOffset] = 5;
    testing::writeFile(dir / ModuleFileName, moduleBytes);
    const ShowTiming t{varied, 5};
    for (std::uint64_t keyAt : {std::uint64_t(0), std::uint64_t(t.beforePulses() + t.pulse() + 1)})
        EXPECT_EQ(runIn(dir, keyAt).boundaries, t.total(keyAt)) << "key at " << keyAt;
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace retrace
