// The whole show in the real window program, on a private X server with SDL's
// disk audio driver: picture, a resize, key, end screen and sound, about two
// minutes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "shell/end_screen.h"
#include "test_support.h"
#include "x_session.h"

namespace retrace {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::vector<std::int16_t> readSamples(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

double rms(const std::int16_t* first, std::size_t count)
{
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += double(first[i]) * first[i];
    return count == 0 ? 0 : std::sqrt(sum / double(count));
}

TEST(WindowShow, RunsToTheEndScreenWithPictureAndSound)
{
    testing::VirtualScreen screen;
    ASSERT_TRUE(screen.running()) << "Xvfb did not start";
    const auto dir = testing::makeTempDir("window-show");
    ASSERT_TRUE(testing::linkShowData(dir)) << "KUVENDA.DAT and TOBRIS.S3M are not in " << testing::binDir();

    const auto started = Clock::now();
    testing::Background run(testing::binDir() / "retrace", dir,
                            {"DISPLAY=" + screen.name(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER=disk",
                             "SDL_DISKAUDIOFILE=" + (dir / "audio.raw").string()},
                            dir / "out.txt");
    const unsigned long window = screen.findWindow("Retrace", 15s);
    ASSERT_NE(window, 0u) << "no window appeared";

    // The first picture flashes in from white and holds from about 2 s to 4.5 s
    // after the start; the prompt before it lights only a line of text.
    double brightest = 0;
    while (Clock::now() < started + 4500ms) {
        if (Clock::now() > started + 1500ms)
            brightest = std::max(brightest, screen.litShare(window));
        std::this_thread::sleep_for(250ms);
    }
    EXPECT_GT(brightest, 0.2) << "the window stayed dark";

    // A resized window gets new memory to draw in, and the picture fills it:
    // the scenes that follow light nearly all of the screen area, more than
    // the window's old size could hold of the new one. Moved to the corner
    // first, so that all of it stays on the screen to be looked at.
    const std::string resize = "DISPLAY=" + screen.name() + " xdotool windowmove " + std::to_string(window) +
                               " 0 0 windowsize " + std::to_string(window) + " 1024 768";
    EXPECT_EQ(std::system(resize.c_str()), 0);
    double filled = 0;
    while (Clock::now() < started + 8000ms) {
        std::this_thread::sleep_for(250ms);
        filled = std::max(filled, screen.litShare(window));
    }
    EXPECT_GT(filled, 0.5) << "the resized window was not drawn in full";

    // A real key press goes into the buffer and ends the closing scene later.
    const std::string press = "DISPLAY=" + screen.name() + " xdotool windowfocus " + std::to_string(window) +
                              " key space";
    EXPECT_EQ(std::system(press.c_str()), 0);

    const auto exitCode = run.waitExit(240s);
    ASSERT_TRUE(exitCode.has_value()) << "the show did not end";
    EXPECT_EQ(*exitCode, 0);
    std::printf("the show took %.1f s\n", std::chrono::duration<double>(Clock::now() - started).count());

    // Standard output is a file here, so the end screen comes as plain text.
    auto ended = std::make_unique<DisplayState>();
    showEndScreen(*ended);
    EXPECT_EQ(testing::readText(dir / "out.txt"), formatEndScreen(*ended, false));

    // The disk driver writes 16-bit samples as the player opened them: loud
    // through the show and silent at the end, once the fade has played out.
    const auto samples = readSamples(dir / "audio.raw");
    ASSERT_GT(samples.size(), 100'000u) << "hardly any sound was written";
    const std::size_t n = samples.size();
    const double show = rms(samples.data() + n / 10, n / 2);
    const std::size_t tail = std::min<std::size_t>(4096, n / 100);
    const double end = rms(samples.data() + n - tail, tail);
    std::printf("sound: %zu samples, level %.0f through the show, %.1f at the end\n", n, show, end);
    EXPECT_GT(show, 300.0);
    EXPECT_LT(end, 1.0) << "the music did not fade out to silence";
}

} // namespace
} // namespace retrace
