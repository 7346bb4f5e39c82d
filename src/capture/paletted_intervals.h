// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The ZMBV video coded a key-frame interval at a time on worker threads: each
// interval starts with a key frame and refers to nothing before it, so its
// packets come out the same whichever thread codes it, and they are written
// in order. The file is the same byte for byte with one worker or many.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/ffmpeg_handles.h"
#include "display/presenter.h"

namespace retrace {

class ScreenScaler;

// ZMBV frames between key frames (3 s). Each stretch from one key frame to
// the next is coded on its own, so the workers take turns with them.
constexpr std::size_t ZmbvKeyInterval = 210;

class PalettedIntervals {
public:
    using Picture = std::shared_ptr<const IndexedFrame>;

    // Runs on a worker before it codes the interval that starts at frame
    // `firstPts`; for tests, to make a worker fail as it would out of memory.
    using WorkerHook = std::function<void(std::int64_t firstPts)>;

    // Starts `threads` workers (at least one) for pictures of width x height.
    // Throws std::system_error when a thread cannot be started, after the
    // ones that did start have stopped.
    PalettedIntervals(int width, int height, int threads, WorkerHook hook = {});
    ~PalettedIntervals();
    PalettedIntervals(const PalettedIntervals&) = delete;
    PalettedIntervals& operator=(const PalettedIntervals&) = delete;

    // The stream's description, since no libavcodec encoder codes it; null
    // when it cannot be allocated.
    static CodecPtr describe(int width, int height);

    // Takes the picture of frame `pts`; hands back in `ready` the packets of
    // every interval finished by now, in order.
    void add(std::int64_t pts, Picture picture, std::vector<PacketPtr>& ready);

    // Codes what is left and hands back every packet still due.
    void finish(std::vector<PacketPtr>& ready);

    // Why an interval handed back could not be coded; empty while all could.
    // An exception a worker met is described here, on the caller's thread.
    std::string error() const;

private:
    struct Interval {
        std::int64_t firstPts = 0;
        std::vector<Picture> pictures;
        std::vector<PacketPtr> packets;
        std::string error;
        std::exception_ptr failure; // what a worker threw while coding it
        bool done = false;
    };

    void submit();
    // Hands over finished intervals from the front; waits while more than
    // `pending` are under way, which bounds the pictures held in memory.
    void collect(std::vector<PacketPtr>& ready, std::size_t pending);
    void work();
    void code(Interval& job, std::vector<std::uint8_t>& frame, ScreenScaler& scaler);
    // Lets the workers finish what is queued, and waits for them.
    void stop();

    int width_;
    int height_;
    std::unique_ptr<Interval> filling_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;     // an interval is queued, or the pool stops
    std::condition_variable finished_; // an interval is done
    std::deque<Interval*> queued_;     // waiting for a worker
    std::deque<std::unique_ptr<Interval>> order_; // submitted, oldest first
    bool stopping_ = false;
    std::string error_;
    std::exception_ptr failure_;
    WorkerHook hook_;
    std::vector<std::thread> workers_;
};

} // namespace retrace
