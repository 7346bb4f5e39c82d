// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A one-line progress bar on a terminal while a headless run works: frames
// done, show time rendered, speed as a multiple of real time and time left.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "display/frame_clock.h"

namespace retrace {

class ProgressMeter final : public FrameSink {
public:
    using Clock = std::chrono::steady_clock;

    // `expected`: the boundaries the run takes, held ones included, for the
    // bar and the time left; 0 when not known.
    // Writes nothing at all unless `enabled` (standard error is a terminal).
    ProgressMeter(std::FILE* out, std::uint64_t expected, bool enabled)
        : out_(out), expected_(expected), enabled_(enabled), start_(Clock::now()), shown_(start_)
    {}

    void onFrameBoundary(std::uint64_t boundary, const DisplayState& shown) override;
    // The final line, ended with a new line.
    void finish();

    // The line for `boundary` boundaries done in `elapsed` seconds of work.
    static std::string line(std::uint64_t boundary, std::uint64_t expected, double elapsed);

private:
    std::FILE* out_;
    std::uint64_t expected_;
    bool enabled_;
    Clock::time_point start_;
    Clock::time_point shown_;
    std::uint64_t boundary_ = 0;
    std::size_t width_ = 0; // of the line on screen, to blank what a shorter line leaves
};

} // namespace retrace
