// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The frame trace: one line per boundary with the display state as that
// frame shows it (mode, start, and CRC-32s of memory, DAC, text and font).
#include <cstdint>
#include <string>

#include "display/frame_clock.h"
#include "headless/output_file.h"

namespace retrace {

std::string traceLine(std::uint64_t boundary, const DisplayState& d);

class TraceWriter final : public FrameSink {
public:
    // A failed write shows in `out`: see OutputFile::ok().
    explicit TraceWriter(OutputFile& out) : out_(out) {}
    void onFrameBoundary(std::uint64_t boundary, const DisplayState& shown) override;

private:
    OutputFile& out_;
};

} // namespace retrace
