// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The player's output buffer: 16-bit samples that the poll renders ahead and
// the audio device drains. One producer (the poll), one consumer (the device's
// callback); neither waits for the other, neither allocates.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace retrace {

class SampleRing {
public:
    // Sizes the ring for `channels` interleaved samples a frame and at least
    // `frames` frames. Only while nothing drains or fills it.
    void reset(int channels, std::size_t frames)
    {
        std::size_t capacity = 1;
        while (capacity < frames)
            capacity *= 2;
        channels_ = channels;
        mask_ = capacity - 1;
        samples_.assign(capacity * std::size_t(channels), 0);
        written_.store(0, std::memory_order_relaxed);
        read_.store(0, std::memory_order_relaxed);
        primed_.store(false, std::memory_order_relaxed);
    }

    int channels() const { return channels_; }
    std::size_t capacityFrames() const { return mask_ + 1; }
    std::size_t queuedFrames() const
    {
        return std::size_t(written_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire));
    }

    // Producer: appends up to `frames` frames; returns how many fitted.
    std::size_t push(const std::int16_t* samples, std::size_t frames)
    {
        const std::uint64_t w = written_.load(std::memory_order_relaxed);
        const std::uint64_t r = read_.load(std::memory_order_acquire);
        frames = std::min(frames, capacityFrames() - std::size_t(w - r));
        copyIn(w, samples, frames);
        written_.store(w + frames, std::memory_order_release);
        if (frames > 0)
            primed_.store(true, std::memory_order_release);
        return frames;
    }

    // Consumer: fills `out` with `frames` frames. What the ring cannot supply
    // becomes silence, counted as an underrun once playback has begun (the
    // device may ask before the first poll has rendered anything).
    std::size_t drain(std::int16_t* out, std::size_t frames)
    {
        const std::uint64_t r = read_.load(std::memory_order_relaxed);
        const std::uint64_t w = written_.load(std::memory_order_acquire);
        const std::size_t got = std::min(frames, std::size_t(w - r));
        copyOut(r, out, got);
        read_.store(r + got, std::memory_order_release);
        if (got < frames) {
            std::memset(out + got * std::size_t(channels_), 0, (frames - got) * std::size_t(channels_) * sizeof(std::int16_t));
            if (primed_.load(std::memory_order_acquire))
                underruns_.fetch_add(1, std::memory_order_relaxed);
        }
        return got;
    }

    std::uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }
    std::uint64_t framesDrained() const { return read_.load(std::memory_order_acquire); }
    std::uint64_t framesPushed() const { return written_.load(std::memory_order_acquire); }

private:
    void copyIn(std::uint64_t at, const std::int16_t* from, std::size_t frames)
    {
        const std::size_t start = std::size_t(at) & mask_;
        const std::size_t first = std::min(frames, capacityFrames() - start);
        const std::size_t c = std::size_t(channels_);
        std::memcpy(samples_.data() + start * c, from, first * c * sizeof(std::int16_t));
        std::memcpy(samples_.data(), from + first * c, (frames - first) * c * sizeof(std::int16_t));
    }
    void copyOut(std::uint64_t at, std::int16_t* to, std::size_t frames) const
    {
        const std::size_t start = std::size_t(at) & mask_;
        const std::size_t first = std::min(frames, capacityFrames() - start);
        const std::size_t c = std::size_t(channels_);
        std::memcpy(to, samples_.data() + start * c, first * c * sizeof(std::int16_t));
        std::memcpy(to + first * c, samples_.data(), (frames - first) * c * sizeof(std::int16_t));
    }

    std::vector<std::int16_t> samples_;
    std::size_t mask_ = 0;
    int channels_ = 2;
    std::atomic<std::uint64_t> written_{0}; // frames ever pushed
    std::atomic<std::uint64_t> read_{0};    // frames ever drained
    std::atomic<bool> primed_{false};
    std::atomic<std::uint64_t> underruns_{0};
};

} // namespace retrace
