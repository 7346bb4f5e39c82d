// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <optional>
#include <sstream>
#include <thread>

#include "display/vga_look.h"
#include "headless/headless.h"
#include "headless/png_writer.h"
#include "platform/screenshot.h"
#include "platform/sdl_keys.h"
#include "platform/window_events.h"
#include "platform/window_layout.h"
#include "shell/start_screen.h"
#include "shell/startup.h"
#include "test_support.h"
#include "x_session.h"

namespace retrace {
namespace {

using namespace std::chrono_literals;
using testing::Background;

struct LayoutCase {
    int frameWidth, frameHeight, outputWidth, outputHeight;
    PixelRect screen;
    int scaleX, scaleY;
};

TEST(WindowLayout, EveryModeFillsA43ScreenEnlargedByWholePixelsFirst)
{
    const LayoutCase cases[] = {
        {320, 200, 640, 480, {0, 0, 640, 480}, 2, 2},
        {720, 400, 640, 480, {0, 0, 640, 480}, 1, 1},      // larger than the window: smoothed down
        {320, 200, 1280, 960, {0, 0, 1280, 960}, 4, 4},
        {720, 400, 1280, 960, {0, 0, 1280, 960}, 1, 2},
        {320, 200, 1920, 1080, {240, 0, 1440, 1080}, 4, 5}, // pillarbox on a wide screen
        {320, 200, 1000, 1000, {0, 125, 1000, 750}, 3, 3},  // letterbox on a tall window
        {320, 200, 100, 75, {0, 0, 100, 75}, 1, 1},         // never less than one whole pixel
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.frameWidth << "x" << c.frameHeight << " in " << c.outputWidth << "x"
                                        << c.outputHeight);
        const FrameLayout layout = layoutFrame(c.frameWidth, c.frameHeight, c.outputWidth, c.outputHeight);
        EXPECT_EQ(layout.screen.x, c.screen.x);
        EXPECT_EQ(layout.screen.y, c.screen.y);
        EXPECT_EQ(layout.screen.w, c.screen.w);
        EXPECT_EQ(layout.screen.h, c.screen.h);
        EXPECT_EQ(layout.scaleX, c.scaleX);
        EXPECT_EQ(layout.scaleY, c.scaleY);
    }
}

TEST(WindowLayout, FirstSizeIsTheLargestMultipleOf640x480InMostOfTheDesktop)
{
    struct Case {
        int usableWidth, usableHeight, width, height;
    };
    const Case cases[] = {
        {1280, 1024, 640, 480},  {1920, 1080, 640, 480},   {1920, 1200, 1280, 960},
        {2560, 1440, 1280, 960}, {3840, 2160, 1920, 1440}, {800, 600, 640, 480},
        {640, 480, 640, 480}, // too small for 85 %: still the smallest size
    };
    for (const Case& c : cases) {
        const PixelRect size = initialWindowSize(c.usableWidth, c.usableHeight);
        EXPECT_EQ(size.w, c.width) << c.usableWidth << "x" << c.usableHeight;
        EXPECT_EQ(size.h, c.height) << c.usableWidth << "x" << c.usableHeight;
    }
}

SDL_Keysym key(SDL_Scancode position, Uint16 mod = KMOD_NONE, SDL_Keycode sym = SDLK_UNKNOWN)
{
    SDL_Keysym k{};
    k.scancode = position;
    k.mod = mod;
    k.sym = sym;
    return k;
}

TEST(WindowKeys, PressesGoToTheBufferAsTheBiosCodesThem)
{
    struct Case {
        SDL_Keysym key;
        std::uint16_t code;
    };
    const Case cases[] = {
        {key(SDL_SCANCODE_SPACE), 0x3920},
        {key(SDL_SCANCODE_RETURN), 0x1C0D},
        {key(SDL_SCANCODE_KP_ENTER), 0x1C0D},
        {key(SDL_SCANCODE_ESCAPE), 0x011B},
        {key(SDL_SCANCODE_A), 0x1E61},
        {key(SDL_SCANCODE_A, KMOD_LSHIFT), 0x1E41},
        {key(SDL_SCANCODE_A, KMOD_CAPS), 0x1E41},
        {key(SDL_SCANCODE_A, KMOD_CAPS | KMOD_RSHIFT), 0x1E61},
        {key(SDL_SCANCODE_1, KMOD_LSHIFT), 0x0221},
        {key(SDL_SCANCODE_1, KMOD_CAPS), 0x0231}, // caps lock leaves digits alone
        {key(SDL_SCANCODE_C, KMOD_LCTRL), 0x2E03},
        {key(SDL_SCANCODE_X, KMOD_LALT), 0x2D00},
        {key(SDL_SCANCODE_F1), 0x3B00},
        {key(SDL_SCANCODE_UP), 0x4800},
        {key(SDL_SCANCODE_KP_5), 0x4C35},
        // Keys beyond the US keyboard's: the European 102nd key left of Z
        // (whatever its layout prints on it), Menu, keypad '='.
        {key(SDL_SCANCODE_NONUSBACKSLASH, KMOD_NONE, '<'), 0x565C},
        {key(SDL_SCANCODE_NONUSBACKSLASH, KMOD_LSHIFT, '<'), 0x567C},
        {key(SDL_SCANCODE_APPLICATION), 0x5D00},
        {key(SDL_SCANCODE_KP_EQUALS), 0x0D3D},
        {key(SDL_SCANCODE_F12), 0x8600},
        // Keys with no place in the table: no scan code, the layout's
        // character where it is ASCII.
        {key(SDL_SCANCODE_KP_LEFTPAREN, KMOD_NONE, '('), 0x0028},
        {key(SDL_SCANCODE_AUDIOPLAY, KMOD_NONE, SDLK_AUDIOPLAY), 0x0000},
        {key(SDL_SCANCODE_UNKNOWN, KMOD_NONE, 0x00E4), 0x0000}, // a letter beyond ASCII
        {key(SDL_SCANCODE_KP_LEFTPAREN, KMOD_LALT, '('), 0x0000},
    };
    for (const Case& c : cases) {
        const auto code = biosKeyCode(c.key);
        ASSERT_TRUE(code.has_value()) << SDL_GetScancodeName(c.key.scancode);
        EXPECT_EQ(*code, c.code) << SDL_GetScancodeName(c.key.scancode) << " mod " << c.key.mod;
    }

    // Modifiers and locks alone are not buffered, nor the window's own keys.
    for (SDL_Scancode alone : {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL,
                               SDL_SCANCODE_LALT, SDL_SCANCODE_RALT, SDL_SCANCODE_LGUI, SDL_SCANCODE_RGUI,
                               SDL_SCANCODE_MODE, SDL_SCANCODE_CAPSLOCK, SDL_SCANCODE_NUMLOCKCLEAR,
                               SDL_SCANCODE_SCROLLLOCK, SDL_SCANCODE_F11})
        EXPECT_FALSE(biosKeyCode(key(alone)).has_value()) << SDL_GetScancodeName(alone);
    EXPECT_FALSE(biosKeyCode(key(SDL_SCANCODE_RETURN, KMOD_RALT)).has_value());
}

TEST(WindowKeys, AltEnterAndF11AreTheWindowsOwn)
{
    EXPECT_TRUE(isFullscreenToggle(key(SDL_SCANCODE_F11)));
    EXPECT_TRUE(isFullscreenToggle(key(SDL_SCANCODE_RETURN, KMOD_LALT)));
    EXPECT_TRUE(isFullscreenToggle(key(SDL_SCANCODE_KP_ENTER, KMOD_RALT)));
    EXPECT_FALSE(isFullscreenToggle(key(SDL_SCANCODE_RETURN)));
    EXPECT_FALSE(isFullscreenToggle(key(SDL_SCANCODE_RETURN, KMOD_LCTRL)));
    EXPECT_FALSE(isFullscreenToggle(key(SDL_SCANCODE_F10)));
}

// Every SDL event the program acts on becomes one of its own events; the
// rest, a held key's repeats and modifiers alone mean nothing to it.
TEST(WindowEvents, SdlEventsBecomeTheProgramsOwn)
{
    const auto keyDown = [](SDL_Keysym k, bool repeat = false) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym = k;
        e.key.repeat = repeat ? 1 : 0;
        return e;
    };
    const auto ofType = [](Uint32 type, Uint8 windowEvent = 0) {
        SDL_Event e{};
        e.type = type;
        e.window.event = windowEvent;
        return e;
    };
    struct Case {
        const char* name;
        SDL_Event event;
        std::optional<WindowEventKind> kind;
        std::uint16_t code = 0;
    };
    const Case cases[] = {
        {"space", keyDown(key(SDL_SCANCODE_SPACE)), WindowEventKind::Key, 0x3920},
        {"shifted A", keyDown(key(SDL_SCANCODE_A, KMOD_LSHIFT)), WindowEventKind::Key, 0x1E41},
        {"repeat", keyDown(key(SDL_SCANCODE_SPACE), true), std::nullopt},
        {"shift alone", keyDown(key(SDL_SCANCODE_LSHIFT)), std::nullopt},
        {"Pause", keyDown(key(SDL_SCANCODE_PAUSE)), WindowEventKind::Pause},
        {"Print Screen", keyDown(key(SDL_SCANCODE_PRINTSCREEN)), WindowEventKind::Screenshot},
        {"F11", keyDown(key(SDL_SCANCODE_F11)), WindowEventKind::FullscreenToggle},
        {"Alt+Enter", keyDown(key(SDL_SCANCODE_RETURN, KMOD_LALT)), WindowEventKind::FullscreenToggle},
        {"quit", ofType(SDL_QUIT), WindowEventKind::Close},
        {"close button", ofType(SDL_WINDOWEVENT, SDL_WINDOWEVENT_CLOSE), WindowEventKind::Close},
        {"exposed", ofType(SDL_WINDOWEVENT, SDL_WINDOWEVENT_EXPOSED), std::nullopt},
        {"device reset", ofType(SDL_RENDER_DEVICE_RESET), std::nullopt},
        {"click", ofType(SDL_MOUSEBUTTONDOWN), WindowEventKind::Click},
        {"key up", ofType(SDL_KEYUP), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto event = translateEvent(c.event);
        ASSERT_EQ(event.has_value(), c.kind.has_value()) << c.name;
        if (!event)
            continue;
        EXPECT_EQ(event->kind, *c.kind) << c.name;
        EXPECT_EQ(event->code, c.code) << c.name;
    }
}

// Screenshots go where the XDG user directories put pictures, else into
// the current folder, named by their boundary.
TEST(Screenshot, GoesIntoThePicturesFolderNamedByItsBoundary)
{
    EXPECT_EQ(screenshotName(512), "retrace-000512.png");
    EXPECT_EQ(screenshotName(1234567), "retrace-1234567.png");
    const auto home = testing::makeTempDir("screenshot-home");
    std::filesystem::create_directories(home / "Bilder");
    std::filesystem::create_directories(home / "elsewhere");
    std::filesystem::create_directories(home / ".config");
    std::filesystem::create_directories(home / "cfg");
    const auto writeDirs = [](const std::filesystem::path& file, const std::string& text) {
        testing::writeFile(file, std::vector<std::uint8_t>(text.begin(), text.end()));
    };
    writeDirs(home / ".config" / "user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                                   "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                   "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    writeDirs(home / "cfg" / "user-dirs.dirs", "XDG_PICTURES_DIR=\"Bilder\"\n"); // relative: not a folder
    const std::string h = home.string();
    const std::string elsewhere = (home / "elsewhere").string();
    const std::string missing = (home / "missing").string();
    const std::string cfg = (home / "cfg").string();
    struct Case {
        const char *pictures, *config, *home;
        std::filesystem::path expected;
    } cases[] = {
        {elsewhere.c_str(), nullptr, h.c_str(), home / "elsewhere"},
        {missing.c_str(), nullptr, h.c_str(), home / "Bilder"},
        {nullptr, nullptr, h.c_str(), home / "Bilder"},
        {nullptr, cfg.c_str(), h.c_str(), {}},
        {nullptr, "relative", h.c_str(), home / "Bilder"},
        {nullptr, nullptr, nullptr, {}},
        {nullptr, nullptr, missing.c_str(), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(picturesFolder(c.pictures, c.config, c.home), c.expected)
            << (c.pictures ? c.pictures : "-") << " " << (c.config ? c.config : "-");
}

// Without any display the program says so and ends, whether SDL is told to
// use X or left to choose (it would fall back to drawing into memory).
TEST(WindowProgram, WithoutADisplayItAsksForAVgaMonitor)
{
    const auto dir = testing::makeTempDir("window-nodisplay");
    for (const char* driver : {"SDL_VIDEODRIVER=x11", "SDL_VIDEODRIVER"}) {
        SCOPED_TRACE(driver);
        Background run(testing::binDir() / "retrace", dir, {"DISPLAY", "WAYLAND_DISPLAY", driver, "SDL_AUDIODRIVER=dummy"},
                       dir / "out.txt");
        const auto exitCode = run.waitExit(20s);
        ASSERT_TRUE(exitCode.has_value()) << "still running";
        EXPECT_EQ(*exitCode, ExitFailure);
        EXPECT_EQ(testing::readText(dir / "out.txt"), DisplayMessage);
    }
}

// Without a sound output the show runs silent, and the program says so in one
// line of its own: none of the sound library's messages reach the terminal.
// On a machine with a sound card the output opens and nothing is said.
TEST(WindowProgram, WithoutASoundOutputOneLineSaysTheShowRunsSilent)
{
    const bool soundCard = std::filesystem::exists("/dev/snd");
    testing::VirtualScreen screen;
    ASSERT_TRUE(screen.running()) << "Xvfb did not start";
    const auto dir = testing::makeTempDir("window-silent");
    ASSERT_TRUE(testing::linkShowData(dir));
    Background run(testing::binDir() / "retrace", dir,
                   {"DISPLAY=" + screen.name(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER=alsa"},
                   dir / "out.txt");
    const unsigned long window = screen.findWindow("Retrace", 15s);
    ASSERT_NE(window, 0u) << "no window appeared";
    screen.askToClose(window);
    const auto exitCode = run.waitExit(2s);
    ASSERT_TRUE(exitCode.has_value()) << "still running after being asked to close";
    EXPECT_EQ(*exitCode, 0);
    const std::string errors = testing::readText(dir / "out.txt.err");
    if (soundCard && errors.empty())
        return;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("the show runs silent"), std::string::npos) << errors;
}

enum class Ending { CloseButton, Terminate, Interrupt };

class WindowEnding : public ::testing::TestWithParam<Ending> {};

// Whatever asks the program to end during the show, it ends within a second,
// cleanly and with exit code 0, and prints no end screen.
TEST_P(WindowEnding, EndsPromptlyAndCleanlyDuringTheShow)
{
    testing::VirtualScreen screen;
    ASSERT_TRUE(screen.running()) << "Xvfb did not start";
    const auto dir = testing::makeTempDir("window-ending-" + std::to_string(int(GetParam())));
    if (!testing::linkShowData(dir) && !std::filesystem::exists(dir / "TOBRIS.S3M"))
        testing::writeFile(dir / "TOBRIS.S3M", {}); // an empty module still starts the show

    Background run(testing::binDir() / "retrace", dir,
                   {"DISPLAY=" + screen.name(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER=disk",
                    "SDL_DISKAUDIOFILE=" + (dir / "audio.raw").string()},
                   dir / "out.txt");
    const unsigned long window = screen.findWindow("Retrace", 15s);
    ASSERT_NE(window, 0u) << "no window appeared";
    std::this_thread::sleep_for(2s); // into the show

    const auto asked = std::chrono::steady_clock::now();
    switch (GetParam()) {
    case Ending::CloseButton:
        screen.askToClose(window);
        break;
    case Ending::Terminate:
        ::kill(run.pid(), SIGTERM);
        break;
    case Ending::Interrupt:
        ::kill(run.pid(), SIGINT);
        break;
    }
    const auto exitCode = run.waitExit(1s);
    ASSERT_TRUE(exitCode.has_value()) << "still running a second after being asked to end";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    EXPECT_EQ(*exitCode, 0);
    EXPECT_EQ(testing::readText(dir / "out.txt"), "");
    std::printf("ended %lld ms after being asked\n", static_cast<long long>(took.count()));
}

INSTANTIATE_TEST_SUITE_P(Window, WindowEnding,
                         ::testing::Values(Ending::CloseButton, Ending::Terminate, Ending::Interrupt));

// Pause holds the picture (the clock stops counting) until the next key,
// which goes on with the show; Print Screen saves the picture held.
TEST(WindowProgram, PauseHoldsThePictureUntilTheNextKeyAndPrintScreenSavesIt)
{
    testing::VirtualScreen screen;
    ASSERT_TRUE(screen.running()) << "Xvfb did not start";
    const auto dir = testing::makeTempDir("window-pause");
    ASSERT_TRUE(testing::linkShowData(dir));
    std::filesystem::create_directories(dir / "pictures");
    Background run(testing::binDir() / "retrace", dir,
                   {"DISPLAY=" + screen.name(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER=dummy",
                    "XDG_PICTURES_DIR=" + (dir / "pictures").string()},
                   dir / "out.txt");
    const unsigned long window = screen.findWindow("Retrace", 15s);
    ASSERT_NE(window, 0u) << "no window appeared";
    const auto picture = [&] {
        int width = 0, height = 0;
        return screen.grab(window, width, height);
    };
    const auto press = [&](const char* key) {
        const std::string command = "DISPLAY=" + screen.name() + " xdotool windowfocus " + std::to_string(window) +
                                    " key " + key;
        return std::system(command.c_str());
    };
    // Into the plasma that follows the first picture, which moves every frame.
    std::this_thread::sleep_for(6500ms);
    const auto moving = picture();
    std::this_thread::sleep_for(300ms);
    ASSERT_NE(picture(), moving) << "the show is not moving here";

    ASSERT_EQ(press("Pause"), 0);
    std::this_thread::sleep_for(300ms);
    const auto paused = picture();
    ASSERT_FALSE(paused.empty());
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(picture(), paused) << "the picture moved while paused";

    // Print Screen saves the frame on the screen, as retrace-capture writes it.
    ASSERT_EQ(press("Print"), 0);
    std::this_thread::sleep_for(500ms);
    std::vector<std::filesystem::path> shots;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "pictures"))
        shots.push_back(entry.path());
    ASSERT_EQ(shots.size(), 1u);
    const std::string name = shots[0].filename().string();
    ASSERT_EQ(name.size(), std::string("retrace-000000.png").size()) << name;
    const std::string boundary = std::to_string(std::stoull(name.substr(8, 6)));
    const std::string capture = "cd '" + dir.string() + "' && '" + (testing::binDir() / "retrace-capture").string() +
                                "' --frames f --from " + boundary + " --to " + boundary + " 2>/dev/null";
    ASSERT_EQ(std::system(capture.c_str()), 0);
    EXPECT_EQ(testing::readBytes(shots[0]), testing::readBytes(dir / "f" / ("frame-" + name.substr(8))));

    ASSERT_EQ(press("space"), 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_NE(picture(), paused) << "a key did not go on with the show";
    screen.askToClose(window);
    const auto exitCode = run.waitExit(2s);
    ASSERT_TRUE(exitCode.has_value()) << "still running after being asked to close";
    EXPECT_EQ(*exitCode, 0);
}

// Started at a scene, the window plays the run ahead to its first boundary
// silently (the device writes only silence until then), counts on from
// there, and plays the whole run's sound from that boundary on; a frame
// saved on the way is the capture's picture of it.
TEST(WindowProgram, StartedAtASceneGoesOnFromItsFirstBoundaryWithItsSound)
{
    testing::VirtualScreen screen;
    ASSERT_TRUE(screen.running()) << "Xvfb did not start";
    const auto dir = testing::makeTempDir("window-scene");
    ASSERT_TRUE(testing::linkShowData(dir));
    std::filesystem::create_directories(dir / "pictures");
    HeadlessOptions measure;
    measure.dataDirectory = dir.string();
    const std::uint64_t start = measureHeadless(measure).sceneStarts[SceneCount - 1];
    ASSERT_GT(start, 0u);
    {
        Background run(testing::binDir() / "retrace", dir,
                       {"DISPLAY=" + screen.name(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER=disk",
                        "SDL_DISKAUDIOFILE=" + (dir / "audio.raw").string(),
                        "RETRACE_TIMING_LOG=" + (dir / "timing.txt").string(),
                        "XDG_PICTURES_DIR=" + (dir / "pictures").string()},
                       dir / "out.txt", {"--scene", "closing"});
        const unsigned long window = screen.findWindow("Retrace", 15s);
        ASSERT_NE(window, 0u) << "no window appeared";
        // The window opens before the run is played ahead; the sound begins
        // once it has been, however long that takes on a busy machine.
        const auto heard = [&] {
            const auto bytes = testing::readBytes(dir / "audio.raw");
            return std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; });
        };
        for (int i = 0; i < 300 && !heard(); ++i)
            std::this_thread::sleep_for(100ms);
        std::this_thread::sleep_for(1500ms);
        const std::string press =
            "DISPLAY=" + screen.name() + " xdotool windowfocus " + std::to_string(window) + " key Print";
        ASSERT_EQ(std::system(press.c_str()), 0);
        std::this_thread::sleep_for(1s);
        screen.askToClose(window);
        const auto exitCode = run.waitExit(2s);
        ASSERT_TRUE(exitCode.has_value()) << "still running after being asked to close";
        EXPECT_EQ(*exitCode, 0);
    }

    // The clock went on from the scene's first boundary.
    std::istringstream timing(testing::readText(dir / "timing.txt"));
    std::string line, word;
    std::getline(timing, line);
    std::uint64_t ranTo = 0, firstWaited = 0;
    timing >> word >> ranTo;
    std::getline(timing, line);
    timing >> firstWaited;
    EXPECT_EQ(word, "run-ahead");
    EXPECT_EQ(ranTo, start);
    EXPECT_GT(firstWaited, start);
    EXPECT_LT(firstWaited, start + 70) << "the clock did not count on from the start";

    // The frame saved is the capture's picture of its boundary, after the start.
    std::vector<std::filesystem::path> shots;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "pictures"))
        shots.push_back(entry.path());
    ASSERT_EQ(shots.size(), 1u);
    const std::string name = shots[0].filename().string();
    const std::uint64_t shot = std::stoull(name.substr(8, name.size() - 12));
    EXPECT_GT(shot, start);
    const std::string capture = "cd '" + dir.string() + "' && '" + (testing::binDir() / "retrace-capture").string() +
                                "' --frames f --from " + std::to_string(shot) + " --to " + std::to_string(shot) +
                                " --audio sound.wav 2>/dev/null";
    ASSERT_EQ(std::system(capture.c_str()), 0);
    EXPECT_EQ(testing::readBytes(shots[0]), testing::readBytes(dir / "f" / ("frame-" + name.substr(8))));

    // Silence until the start, then the whole run's sound from there: the
    // same samples, each within 1 of the capture's (the window's sound card
    // takes larger periods, and libopenmpt's renders in other lengths may
    // round a sample the other way), none lost or added. A card that ran dry
    // on a busy machine (a sanitizer build) plays silence from there on: the
    // comparison ends at it, but not before a tenth of a second, more than
    // the run ahead had rendered for the card.
    const std::string fromStart = "cd '" + dir.string() + "' && '" + (testing::binDir() / "retrace-capture").string() +
                                  "' --audio sound.wav --from " + std::to_string(start) + " --to " +
                                  std::to_string(start + 140) + " 2>/dev/null";
    ASSERT_EQ(std::system(fromStart.c_str()), 0);
    const auto played = testing::readBytes(dir / "audio.raw");
    const auto wav = testing::readBytes(dir / "sound.wav");
    constexpr std::size_t WavHeader = 44, FrameBytes = 4;
    const auto sample = [](const std::vector<std::uint8_t>& bytes, std::size_t at) {
        return int(std::int16_t(std::uint16_t(bytes[at] | bytes[at + 1] << 8)));
    };
    const auto firstSound = std::find_if(played.begin(), played.end(), [](std::uint8_t b) { return b != 0; });
    ASSERT_NE(firstSound, played.end()) << "nothing was heard";
    const std::size_t begins = std::size_t(firstSound - played.begin()) / FrameBytes * FrameBytes;
    ASSERT_NE(sample(wav, WavHeader), 0) << "the sound from the start begins with silence: choose another start";
    const std::size_t most = std::min(played.size() - begins, wav.size() - WavHeader) / FrameBytes;
    std::size_t frames = 0;
    for (; frames < most; ++frames) {
        const std::size_t p = begins + frames * FrameBytes, w = WavHeader + frames * FrameBytes;
        const bool ranDry = sample(played, p) == 0 && sample(played, p + 2) == 0 &&
                            (sample(wav, w) != 0 || sample(wav, w + 2) != 0);
        if (ranDry)
            break;
        ASSERT_LE(std::abs(sample(played, p) - sample(wav, w)), 1) << "frame " << frames << " after the start";
        ASSERT_LE(std::abs(sample(played, p + 2) - sample(wav, w + 2)), 1) << "frame " << frames << " after the start";
    }
    EXPECT_GE(frames, std::size_t(4'800)) << "the card ran dry at once";
    std::printf("%zu sample frames compared\n", frames);
}

// The program's window appears, the show lights it (past the opening text,
// the flash from black to white lights every pixel), and asked to close it
// ends at once with 0.
void expectShowDrawnAndClosedCleanly(testing::VirtualScreen& screen, Background& run)
{
    const unsigned long window = screen.findWindow("Retrace", 15s);
    ASSERT_NE(window, 0u) << "no window appeared";
    double mostLit = 0;
    for (int i = 0; i < 25 && mostLit < 0.5; ++i) {
        std::this_thread::sleep_for(200ms);
        mostLit = std::max(mostLit, screen.litShare(window));
    }
    EXPECT_GT(mostLit, 0.5) << "the window stayed dark";
    screen.askToClose(window);
    const auto exitCode = run.waitExit(2s);
    ASSERT_TRUE(exitCode.has_value()) << "still running after being asked to close";
    EXPECT_EQ(*exitCode, 0);
}

struct OutputCase {
    const char* name;
    int depth;
    bool sharedMemory;
    const char* renderer; // SDL_RENDER_DRIVER, or "SDL_RENDER_DRIVER" alone for none
    // The GL driver behind SDL's renderer is unloaded before the sanitizer's
    // leak check at exit, which then cannot name the library its own
    // allocations came from to pass them over.
    const char* leakCheck = "ASAN_OPTIONS";
};

class WindowOutput : public ::testing::TestWithParam<OutputCase> {};

// Each way the window can draw shows the show: its own memory shared with
// the server, SDL's window surface (converted for a 16-bit screen), and
// SDL's renderer, asked for by name as it is used with a graphics card.
TEST_P(WindowOutput, DrawsTheShowAndEndsCleanly)
{
    const OutputCase& c = GetParam();
    testing::VirtualScreen screen(c.depth, c.sharedMemory);
    ASSERT_TRUE(screen.running()) << "Xvfb did not start";
    const auto dir = testing::makeTempDir(std::string("window-output-") + c.name);
    ASSERT_TRUE(testing::linkShowData(dir));
    Background run(testing::binDir() / "retrace", dir,
                   {"DISPLAY=" + screen.name(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER=dummy", c.renderer,
                    c.leakCheck},
                   dir / "out.txt");
    expectShowDrawnAndClosedCleanly(screen, run);
}

INSTANTIATE_TEST_SUITE_P(
    Window, WindowOutput,
    ::testing::Values(OutputCase{"SharedMemory", 24, true, "SDL_RENDER_DRIVER"},
                      OutputCase{"SurfaceConverted", 16, false, "SDL_RENDER_DRIVER"},
                      OutputCase{"Renderer", 24, true, "SDL_RENDER_DRIVER=software", "ASAN_OPTIONS=detect_leaks=0"}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

// The window's one option is read strictly: anything else is refused with
// a line saying what it takes, before any window opens.
TEST(WindowProgram, RefusesACommandLineItDoesNotTake)
{
    const auto dir = testing::makeTempDir("window-options");
    // Each refused command line, and the word its one line names.
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"--look"}, "--look"},
        {{"--look", "crt"}, "crt"},
        {{"--look="}, "--look="},
        {{"--look", "vga", "--look", "VGA"}, "twice"},
        {{"--frames", "f"}, "--frames"},
        {{"vga"}, "'vga'"},
    };
    for (const auto& [args, named] : refused) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const testing::ProgramRun run = testing::runProgram("retrace", args, dir, {20, 0});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
    }
}

// Peak signal to noise of two RGB pictures of one size, in dB.
double psnr(const testing::Png& a, const testing::Png& b)
{
    double error = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const double d = double(a.pixels[i]) - double(b.pixels[i]);
        error += d * d;
    }
    return error == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.pixels.size()) / error);
}

// The picture the capture draws with the look: `shown` at `boundary`, at `width` x `height`, as RGB.
testing::Png lookPicture(const DisplayState& shown, std::uint64_t boundary, int width, int height)
{
    IndexedFrame frame;
    presentIndexedFrame(shown, boundary, frame);
    std::vector<std::uint32_t> rgb(std::size_t(width) * std::size_t(height));
    VgaLook(width, height).draw(frame, reinterpret_cast<std::uint8_t*>(rgb.data()), std::ptrdiff_t(width) * 4);
    testing::Png png{width, height, 2, {}, {}};
    for (const std::uint32_t p : rgb)
        png.pixels.insert(png.pixels.end(), {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)});
    return png;
}

// The display as the headless show shows it at one boundary.
class ShownAt final : public FrameSink {
public:
    explicit ShownAt(std::uint64_t boundary) : boundary_(boundary) {}
    void onFrameBoundary(std::uint64_t boundary, const DisplayState& shown) override
    {
        if (boundary == boundary_)
            state = std::make_unique<DisplayState>(shown);
    }
    std::unique_ptr<DisplayState> state;

private:
    std::uint64_t boundary_;
};

struct LookCase {
    const char* name;
    std::uint64_t boundary;
    int pictureWidth, pictureHeight; // the 4:3 picture area the look is drawn at
    // Graphics: the window is made small (cheap for Mesa's GL on the
    // processor) until the title picture holds still, then resized to this
    // before the boundary. Text: 0, the window keeps its first size.
    int resizeWidth = 0;
    int resizeHeight = 0;
};

class WindowLookAgreement : public ::testing::TestWithParam<LookCase> {};

// The window's look, drawn by Mesa's GL on the processor and read back,
// agrees with the capture's picture of the same boundary at the same size.
// The first window on this screen is 1280x960; a resized one draws at its
// new size. The text screen shows the prompt the program was started
// from, which differs from the capture's: the capture's drawing is checked
// against the test's own (the same routine), which then draws the window's prompt.
TEST_P(WindowLookAgreement, OpenGlDrawsThePictureTheCaptureDraws)
{
    const LookCase& c = GetParam();
    testing::VirtualScreen screen(testing::ScreenSetup{.width = 1920, .height = 1440});
    ASSERT_TRUE(screen.running()) << "Xvfb did not start";
    const auto dir = testing::makeTempDir(std::string("window-look-") + c.name);
    ASSERT_TRUE(testing::linkShowData(dir));
    const auto readBack = dir / "window.png";
    // The GL driver is unloaded before the sanitizer's leak check at exit (see WindowOutput).
    Background run(testing::binDir() / "retrace", dir,
                   {"DISPLAY=" + screen.name(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER=dummy",
                    "ASAN_OPTIONS=detect_leaks=0", "RETRACE_READBACK=" + std::to_string(c.boundary) + ":" + readBack.string()},
                   dir / "out.txt", {"--look", "vga"});
    const unsigned long window = screen.findWindow("Retrace", 15s);
    ASSERT_NE(window, 0u) << "no window appeared";
    if (c.resizeWidth != 0) {
        // The title picture holds still from boundary 147 to 308: a lit
        // picture unchanged for 0.8 s, longer than any one draw takes.
        std::vector<std::uint32_t> before;
        int still = 0;
        for (int i = 0; i < 600 && still < 4 && !std::filesystem::exists(readBack); ++i) {
            std::this_thread::sleep_for(200ms);
            int width = 0, height = 0;
            const auto now = screen.grab(window, width, height);
            if (width != 320) // asked again: the program may still be setting its window up
                screen.resize(window, 320, 240);
            still = width == 320 && now == before && screen.litShare(window) > 0.5 ? still + 1 : 0;
            before = now;
        }
        const bool holding = still >= 4;
        ASSERT_TRUE(holding) << "the title picture did not come";
        screen.resize(window, c.resizeWidth, c.resizeHeight);
    }
    for (int i = 0; i < 600 && !std::filesystem::exists(readBack); ++i)
        std::this_thread::sleep_for(100ms);
    screen.askToClose(window);
    const auto exitCode = run.waitExit(10s);
    ASSERT_TRUE(exitCode.has_value()) << "still running after being asked to close";
    EXPECT_EQ(*exitCode, 0);
    EXPECT_EQ(testing::readText(dir / "out.txt.err"), "");

    const testing::Png drawn = testing::readPng(readBack);
    ASSERT_EQ(drawn.colourType, 2) << "nothing was read back";
    EXPECT_EQ(drawn.width, c.pictureWidth);
    EXPECT_EQ(drawn.height, c.pictureHeight);
    const std::string boundary = std::to_string(c.boundary);
    const testing::ProgramRun capture = testing::runProgram(
        "retrace-capture",
        {"--frames", "f", "--from", boundary, "--to", boundary, "--look", "vga", "--size",
         std::to_string(drawn.width) + "x" + std::to_string(drawn.height)},
        dir, {120, 0});
    ASSERT_EQ(capture.exitCode, 0) << capture.err;
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(c.boundary));
    testing::Png expected = testing::readPng(dir / "f" / name);
    ASSERT_EQ(expected.colourType, 2);
    ASSERT_EQ(expected.width, drawn.width);
    ASSERT_EQ(expected.height, drawn.height);
    if (c.resizeWidth == 0) {
        // The capture's state of the text screen, drawn here as the capture
        // draws it, then with the window's prompt on its text screen.
        ShownAt shown(c.boundary);
        HeadlessOptions options;
        options.dataDirectory = dir.string();
        options.lastBoundary = c.boundary;
        options.sinks = {&shown};
        runHeadless(options);
        ASSERT_NE(shown.state, nullptr);
        ASSERT_EQ(lookPicture(*shown.state, c.boundary, drawn.width, drawn.height), expected);
        const DisplayState prompt = makeStartScreen(std::filesystem::canonical(dir).string(), "retrace --look vga");
        shown.state->TextScreen = prompt.TextScreen;
        expected = lookPicture(*shown.state, c.boundary, drawn.width, drawn.height);
    }
    const double agreement = psnr(drawn, expected);
    std::printf("%s: boundary %llu at %dx%d, PSNR %.2f dB\n", c.name, static_cast<unsigned long long>(c.boundary),
                drawn.width, drawn.height, agreement);
    if (agreement < 40.0) {
        std::vector<std::uint32_t> rgb;
        for (std::size_t i = 0; i + 2 < expected.pixels.size(); i += 3)
            rgb.push_back(std::uint32_t(expected.pixels[i]) << 16 | std::uint32_t(expected.pixels[i + 1]) << 8 |
                          expected.pixels[i + 2]);
        writeRgbPng(dir / "expected.png", expected.width, expected.height, rgb.data());
    }
    EXPECT_GE(agreement, 40.0) << "the window's picture is " << readBack << ", the capture's " << dir / "expected.png";
}

INSTANTIATE_TEST_SUITE_P(Window, WindowLookAgreement,
                         ::testing::Values(LookCase{"TextMode", 2, 1280, 960},
                                           // pillarboxed in a wide window
                                           LookCase{"GraphicsResized", 300, 1440, 1080, 1600, 1080}),
                         [](const ::testing::TestParamInfo<LookCase>& info) { return std::string(info.param.name); });

// An X server without GL: the look cannot be drawn, so the window shows the
// show sharp, and one line on standard error says so.
TEST(WindowProgram, WithoutOpenGlTheLookStaysSharpAndSaysSoOnce)
{
    testing::VirtualScreen screen(testing::ScreenSetup{.openGl = false});
    ASSERT_TRUE(screen.running()) << "Xvfb did not start";
    const auto dir = testing::makeTempDir("window-look-nogl");
    ASSERT_TRUE(testing::linkShowData(dir));
    Background run(testing::binDir() / "retrace", dir,
                   {"DISPLAY=" + screen.name(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER=dummy"},
                   dir / "out.txt", {"--look", "vga"});
    expectShowDrawnAndClosedCleanly(screen, run);
    EXPECT_EQ(testing::readText(dir / "out.txt.err"), "retrace: no OpenGL here; the picture stays sharp\n");
}

} // namespace
} // namespace retrace
