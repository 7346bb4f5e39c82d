#pragma once
// MusicTimer: the intro's timer handler. On the PC it sat on the timer
// interrupt and re-armed channel 0 after every poll; here a thread of its own
// sleeps one timer period after each poll, so a slow poll lengthens the period
// instead of letting ticks pile up.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ratio>
#include <thread>

namespace retrace {

class MusicPlayer;

// The timer's input clock and the divisor MusicTimer writes after each poll:
// 1,193,182 / 19,685, about 60.61 ticks a second (16.498 ms).
constexpr std::int64_t TimerInputHz = 1'193'182;
constexpr std::int64_t MusicTimerDivisor = 19'685;
using TimerPeriod = std::chrono::duration<std::int64_t, std::ratio<MusicTimerDivisor, TimerInputHz>>;

// The handler's work on one tick.
void musicTimerTick(MusicPlayer& player);

class MusicTimer {
public:
    MusicTimer() = default;
    ~MusicTimer() { remove(); }
    MusicTimer(const MusicTimer&) = delete;
    MusicTimer& operator=(const MusicTimer&) = delete;

    void install(MusicPlayer& player);
    // Returns once the last tick has finished; none follows.
    void remove();
    bool installed() const { return thread_.joinable(); }
    std::uint64_t ticks() const;

private:
    void run(MusicPlayer& player);

    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool removing_ = false;
    std::uint64_t ticks_ = 0;
};

} // namespace retrace
