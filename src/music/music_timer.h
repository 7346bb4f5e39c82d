// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// MusicTimer: the intro's timer handler. On the PC it sat on the timer
// interrupt and re-armed channel 0 after every poll. Here its ticks fall due
// one timer period apart and run on the thread that paces the program, when
// that thread wakes: the window's frame clock asks at every boundary, so the
// music never wakes the processor on its own.
#include <chrono>
#include <cstdint>
#include <ratio>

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
    using Clock = std::chrono::steady_clock;

    // The first tick falls due one period after `now`.
    void install(MusicPlayer& player, Clock::time_point now = Clock::now());
    // The same with the first tick due at `due`: ticks that ran on another
    // clock until now go on in step here.
    void installAt(MusicPlayer& player, Clock::time_point due);
    // No tick runs after this.
    void remove() { player_ = nullptr; }
    bool installed() const { return player_ != nullptr; }

    // Runs the tick that has fallen due by `now`, if one has, and says so.
    // The next falls due one period after this one was due, so ticks keep
    // their rate however late each wake is. After a stall longer than a
    // period the missed ticks are not made up: the count restarts at the
    // late tick, as the re-armed timer's did.
    bool runDueTick(Clock::time_point now = Clock::now());
    std::uint64_t ticks() const { return ticks_; }
    // The program was paused for `paused`: the next tick falls due that much
    // later, so the ticks go on where they left off.
    void delay(Clock::duration paused) { due_ += paused; }

private:
    MusicPlayer* player_ = nullptr;
    Clock::time_point due_{};
    std::uint64_t ticks_ = 0;
};

} // namespace retrace
