// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Frame timing for measurement: when each boundary was due and when the show
// was released at it, and when the first frame reached the window. Kept in
// memory during the run and written once at exit, only when the environment
// names a file in RETRACE_TIMING_LOG; otherwise nothing is recorded.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "display/realtime_clock.h"

namespace retrace {

class TimingLog {
public:
    explicit TimingLog(std::string path);
    void attach(const RealtimeClock& clock) { clock_ = &clock; }
    bool enabled() const { return !path_.empty(); }

    // The show was released at `boundary`.
    void boundary(std::uint64_t boundary);
    void firstPresented();
    // The run was played ahead to `boundary` before the window went on from
    // there, in `took`.
    void ranAhead(std::uint64_t boundary, std::chrono::steady_clock::duration took);
    // Writes the log: the first frame's time, the run played ahead if it
    // was, then one line a boundary: number, nanoseconds late past its deadline.
    void write() const;

private:
    struct Boundary {
        std::uint64_t number;
        std::int64_t lateNanos;
    };
    std::string path_;
    const RealtimeClock* clock_ = nullptr;
    std::vector<Boundary> boundaries_;
    std::int64_t firstPresentedRealtimeNanos_ = 0;
    std::uint64_t ranAheadTo_ = 0;
    std::int64_t ranAheadNanos_ = 0;
};

} // namespace retrace
