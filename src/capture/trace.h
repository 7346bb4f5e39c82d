#pragma once
// The frame trace: one line per boundary with the display state as that
// frame shows it (mode, start, and CRC-32s of memory, DAC, text and font).
#include <cstdint>
#include <cstdio>
#include <string>

#include "display/frame_clock.h"

namespace retrace {

std::string traceLine(std::uint64_t boundary, const DisplayState& d);

class TraceWriter final : public FrameSink {
public:
    explicit TraceWriter(std::FILE* out) : out_(out) {}
    void onFrameBoundary(std::uint64_t boundary, const DisplayState& shown) override;

private:
    std::FILE* out_;
};

} // namespace retrace
