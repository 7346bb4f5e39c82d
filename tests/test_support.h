// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Small helpers shared by the tests: a display wired to a counting virtual
// clock, temporary folders, and running the real programs.
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "display/frame_clock.h"
#include "display/palette.h"

namespace retrace::testing {

// Counts boundaries and keeps a copy of the DAC as each one showed it.
class DacRecorder final : public FrameSink {
public:
    void onFrameBoundary(std::uint64_t, const DisplayState& shown) override { dacs.push_back(shown.DacPalette); }
    std::vector<std::array<std::uint8_t, DacSize>> dacs;
};

struct ClockedDisplay {
    VirtualClock clock;
    DacRecorder recorder;
    std::unique_ptr<Display> display = std::make_unique<Display>();
    ClockedDisplay()
    {
        clock.addSink(&recorder);
        display->clock = &clock;
    }
    std::uint64_t frames() const { return clock.boundaries(); }
};

// Runs `routine` to its end on the display's clock, as the hosts drive the
// show: each boundary shows the display as the routine left it.
inline void play(Display& d, Routine routine)
{
    while (routine.advance())
        d.clock->waitFrame(d.state);
}

// Lets `n` boundaries pass on the display's clock with nothing running.
inline void passBoundaries(Display& d, int n)
{
    for (int i = 0; i < n; ++i)
        d.clock->waitFrame(d.state);
}

// The programs' folder, where the build's asset tools leave our own
// KUVENDA.DAT and TOBRIS.S3M.
std::filesystem::path binDir();

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path);

// A PNG file as decoded: one byte per pixel with the palette, or R, G, B.
struct Png {
    int width = 0;
    int height = 0;
    int colourType = -1; // libpng's: 3 palette, 2 RGB; -1 when it cannot be read
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> palette; // R, G, B for each entry
    bool operator==(const Png&) const = default;
};
Png readPng(const std::filesystem::path& path);

// A fresh, empty folder under the system's temporary folder.
std::filesystem::path makeTempDir(const std::string& name);

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// One row of a test module's only pattern, on its first channel.
struct ModuleRow {
    bool note = false;         // C-4 with the one sample at full volume
    std::uint8_t command = 0;  // A is 1, T (tempo) is 20; 0: none
    std::uint8_t info = 0;
};

// A playable S3M of one pattern of 64 rows on one channel, played once and
// looped, with one square-wave sample: held for ever when looped, else a
// burst of about 30 ms.
struct ModuleSketch {
    std::uint8_t globalVolume = 64;
    std::uint8_t speed = 6;
    std::uint8_t tempo = 125;
    bool loopedSample = true;
    std::vector<ModuleRow> rows = {ModuleRow{true}}; // rows from the first; the rest are empty
};
std::vector<std::uint8_t> buildModule(const ModuleSketch& sketch);

// The looped tone held on one channel for ever: the level is steady, so a
// change of level is the fade's doing.
std::vector<std::uint8_t> toneModule(std::uint8_t globalVolume = 64);

// Keeps the video memory as chosen boundaries showed it.
class ScreenSnapshots final : public FrameSink {
public:
    explicit ScreenSnapshots(std::set<std::uint64_t> wanted) : wanted_(std::move(wanted)) {}
    void onFrameBoundary(std::uint64_t boundary, const DisplayState& shown) override
    {
        if (wanted_.count(boundary))
            screens[boundary] = shown.VideoMemory;
    }
    std::map<std::uint64_t, std::array<std::uint8_t, VideoMemorySize>> screens;

private:
    std::set<std::uint64_t> wanted_;
};

struct ProgramRun {
    int exitCode = -1;
    std::string out; // standard output, byte for byte
    std::string err; // standard error
};

// What a program run may use: 0 is no limit. A run past its seconds is
// ended by SIGALRM and reports exit code -1.
struct RunLimits {
    unsigned seconds = 0;
    std::uint64_t addressSpaceBytes = 0;
};

// Runs a program built beside the tests, in `workDir`, with `args`.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& workDir, RunLimits limits = {});

} // namespace retrace::testing
