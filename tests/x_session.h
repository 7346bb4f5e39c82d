// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Running the window program for real: a private X server (Xvfb), the program
// started in the background with its own environment, and what a viewer
// does to its window.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace retrace::testing {

// What the virtual screen offers its clients.
struct ScreenSetup {
    int depth = 24;            // bits a pixel
    bool sharedMemory = true;  // memory shared with its clients (MIT-SHM)
    int width = 1280;
    int height = 1024;
    bool openGl = true;        // GLX, through which Mesa's GL draws on the processor
};

// An Xvfb server on a free display number, killed when this goes.
class VirtualScreen {
public:
    explicit VirtualScreen(const ScreenSetup& setup);
    explicit VirtualScreen(int depth = 24, bool sharedMemory = true)
        : VirtualScreen(ScreenSetup{depth, sharedMemory})
    {
    }
    ~VirtualScreen();
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;

    bool running() const { return display_ != nullptr; }
    std::string name() const;

    // The top-level window titled `title` once it is mapped; 0 if none shows in time.
    unsigned long findWindow(const std::string& title, std::chrono::milliseconds timeout);
    // What a window manager sends when the viewer clicks the close button.
    void askToClose(unsigned long window);
    // What a window manager does when the viewer drags the window's corner.
    void resize(unsigned long window, int width, int height);
    // Share of the window's pixels that are not black, from 0 to 1.
    double litShare(unsigned long window);
    // The window's picture as 0x00RRGGBB, row by row; empty when it cannot be read.
    std::vector<std::uint32_t> grab(unsigned long window, int& width, int& height);

private:
    pid_t server_ = -1;
    int number_ = 0;
    void* display_ = nullptr; // Xlib's Display, kept out of this header
};

// A program started in the background, standard output to a file.
class Background {
public:
    // Environment entries "NAME=value" are set, "NAME" alone removed;
    // `args` follow the program's name.
    Background(const std::filesystem::path& program, const std::filesystem::path& workDir,
               const std::vector<std::string>& environment, const std::filesystem::path& outFile,
               const std::vector<std::string>& args = {});
    ~Background(); // kills the program if it still runs
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    pid_t pid() const { return pid_; }
    // The exit code once the program ended within `timeout` (-1 for a signal).
    std::optional<int> waitExit(std::chrono::milliseconds timeout);

private:
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
};

std::string readText(const std::filesystem::path& path);
// From test_support.h, whose display model would clash with Xlib's names here.
std::filesystem::path binDir();

// A folder set up to run the show from: the data files the build made, by link.
// False when they have not been made.
bool linkShowData(const std::filesystem::path& dir);

} // namespace retrace::testing
