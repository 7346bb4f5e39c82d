#include "music/music_timer.h"

#include "music/music_player.h"

namespace retrace {

void musicTimerTick(MusicPlayer& player)
{
    player.playerPoll();
}

void MusicTimer::install(MusicPlayer& player)
{
    remove();
    {
        std::lock_guard lock(mutex_);
        removing_ = false;
    }
    thread_ = std::thread([this, &player] { run(player); });
}

void MusicTimer::remove()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        removing_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

std::uint64_t MusicTimer::ticks() const
{
    std::lock_guard lock(mutex_);
    return ticks_;
}

void MusicTimer::run(MusicPlayer& player)
{
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Clock::duration>(TimerPeriod(1));
    std::unique_lock lock(mutex_);
    for (;;) {
        // The count restarts once the poll is done: the next tick is one
        // whole period after the end of this one.
        const auto due = Clock::now() + period;
        if (wake_.wait_until(lock, due, [this] { return removing_; }))
            return;
        ++ticks_;
        lock.unlock();
        musicTimerTick(player);
        lock.lock();
    }
}

} // namespace retrace
