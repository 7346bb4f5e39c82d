// SPDX-License-Identifier: GPL-2.0-or-later
// The whole show in the real window program, on a private X server with SDL's
// disk audio driver: picture, a resize, key, the credits held in the window
// until another key, and sound, about two minutes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "display/presenter.h"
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

// Mean brightness of each text cell of the picture the presenter draws at
// `frame`, and of the cursor's lines in the cell where the cursor stands.
struct CellMeans {
    std::vector<double> cells; // row by row, 0 to 255
    double cursorLines = 0;
    int cursorTop = 0;    // the cursor's lines in the picture, and its column
    int cursorBottom = 0; // one past its last line
    int cursorColumn = 0;
};

double brightness(std::uint32_t p)
{
    return ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3.0;
}

// The mean of `pixels` (width wide) over the rectangle, one pixel in from its edges.
double meanOver(const std::vector<std::uint32_t>& pixels, int width, double x0, double y0, double x1, double y1)
{
    double sum = 0;
    int n = 0;
    for (int y = int(std::ceil(y0)) + 1; y < int(std::floor(y1)) - 1; ++y)
        for (int x = int(std::ceil(x0)) + 1; x < int(std::floor(x1)) - 1; ++x, ++n)
            sum += brightness(pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]);
    return n == 0 ? 0 : sum / n;
}

CellMeans cellMeans(const DisplayState& d, std::uint64_t frame)
{
    FrameImage image;
    presentFrame(d, frame, image);
    CellMeans m;
    for (int row = 0; row < TextRows; ++row)
        for (int col = 0; col < TextColumns; ++col)
            m.cells.push_back(
                meanOver(image.pixels, image.width, col * 9 - 1, row * 16 - 1, col * 9 + 10, row * 16 + 17));
    m.cursorTop = d.cursor.row * GlyphHeight + d.cursor.first;
    m.cursorBottom = d.cursor.row * GlyphHeight + d.cursor.last + 1;
    m.cursorColumn = d.cursor.column;
    m.cursorLines = meanOver(image.pixels, image.width, m.cursorColumn * 9 - 1, m.cursorTop - 1,
                             m.cursorColumn * 9 + 10, m.cursorBottom + 1);
    return m;
}

// Share of the text cells that the window shows as `expected` has them, or,
// with `cursor`, the brightness of the cursor's lines in the window.
double showsCells(testing::VirtualScreen& screen, unsigned long window, const CellMeans& expected,
                  bool cursor = false)
{
    int width = 0, height = 0;
    const std::vector<std::uint32_t> pixels = screen.grab(window, width, height);
    if (pixels.empty())
        return 0;
    // The text screen fills the largest 4:3 area of the window, centred.
    const double w = std::min(double(width), height * 4.0 / 3.0), h = w * 3.0 / 4.0;
    const double x = (width - w) / 2, y = (height - h) / 2, sx = w / TextPixelWidth, sy = h / TextPixelHeight;
    if (cursor) // inside the cursor's lines, clear of the smoothed edges
        return meanOver(pixels, width, x + expected.cursorColumn * 9 * sx, y + expected.cursorTop * sy,
                        x + (expected.cursorColumn * 9 + 9) * sx, y + expected.cursorBottom * sy);
    int matching = 0;
    for (int row = 0; row < TextRows; ++row)
        for (int col = 0; col < TextColumns; ++col) {
            const double seen = meanOver(pixels, width, x + (col * 9 - 1) * sx, y + (row * 16 - 1) * sy,
                                         x + (col * 9 + 10) * sx, y + (row * 16 + 17) * sy);
            matching += std::abs(seen - expected.cells[std::size_t(row * TextColumns + col)]) < 24 ? 1 : 0;
        }
    return double(matching) / (TextRows * TextColumns);
}

// User and system CPU time of process `pid` so far.
double cpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15)
            ticks += std::stoull(field);
    return double(ticks) / double(::sysconf(_SC_CLK_TCK));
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
    const std::string press = "DISPLAY=" + screen.name() + " xdotool windowfocus --sync " +
                              std::to_string(window) + " key space";
    EXPECT_EQ(std::system(press.c_str()), 0);

    // The show ends, and the credits stay in the window as the display
    // shows text mode, until a key.
    auto ended = std::make_unique<DisplayState>();
    showEndScreen(*ended);
    const CellMeans credits = cellMeans(*ended, 0);
    bool held = false;
    bool pressedAgain = false;
    while (!held && Clock::now() < started + 300s && !run.waitExit(0ms).has_value()) {
        std::this_thread::sleep_for(250ms);
        held = showsCells(screen, window, credits) >= 0.9;
        // On a busy machine the sanitizer build has been seen to lose that
        // early press between the X server and SDL; the closing picture
        // then waits for a key. One more press, after the show's length,
        // still tells whether a real key ends it.
        if (!held && !pressedAgain && Clock::now() > started + 135s) {
            std::printf("no credits after 135 s: the key is pressed again\n");
            EXPECT_EQ(std::system(press.c_str()), 0);
            pressedAgain = true;
        }
    }
    ASSERT_TRUE(held) << "the credits did not come into the window";
    const auto ending = Clock::now();
    std::printf("the show took %.1f s\n", std::chrono::duration<double>(Clock::now() - started).count());
    EXPECT_FALSE(run.waitExit(1s).has_value()) << "the window closed by itself";

    // Held, the program sleeps but for the blink: almost no CPU time.
    const double before = cpuSeconds(run.pid());
    std::this_thread::sleep_for(3s);
    const double idle = (cpuSeconds(run.pid()) - before) / 3.0;
    std::printf("held credits: %.2f %% of a core\n", idle * 100);
    EXPECT_LT(idle, 0.03);

    // The cursor blinks on row 23, column 0, at 16 frames a phase.
    const double cursorOn = cellMeans(*ended, 0).cursorLines;
    const double cursorOff = cellMeans(*ended, CursorBlinkFrames).cursorLines;
    ASSERT_GT(cursorOn, cursorOff + 40);
    int on = 0, off = 0;
    for (const auto until = Clock::now() + 1500ms; Clock::now() < until;) {
        const double seen = showsCells(screen, window, credits, true);
        on += seen > cursorOn / 2 ? 1 : 0;
        off += seen < cursorOff + cursorOn / 8 ? 1 : 0;
        std::this_thread::sleep_for(60ms);
    }
    EXPECT_GT(on, 0) << "no cursor on row 23";
    EXPECT_GT(off, 0) << "the cursor does not blink";

    const std::string key = "DISPLAY=" + screen.name() + " xdotool windowfocus --sync " + std::to_string(window) +
                            " key Return";
    EXPECT_EQ(std::system(key.c_str()), 0);
    const auto exitCode = run.waitExit(10s);
    ASSERT_TRUE(exitCode.has_value()) << "a key did not close the credits";
    EXPECT_EQ(*exitCode, 0);
    std::printf("the credits were held %.1f s\n", std::chrono::duration<double>(Clock::now() - ending).count());

    // Standard output is a file here, so the end screen comes as plain text.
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
