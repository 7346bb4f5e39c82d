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

// A fresh, empty folder under the system's temporary folder.
std::filesystem::path makeTempDir(const std::string& name);

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// A playable S3M of one looped square-wave sample held on one channel for
// ever: the level is steady, so a change of level is the fade's doing.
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
};

// Runs a program built beside the tests, in `workDir`, with `args`.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& workDir);

} // namespace retrace::testing
