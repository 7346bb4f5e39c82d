// SPDX-License-Identifier: GPL-2.0-or-later
#include "music/music_timer.h"

#include "music/music_player.h"

namespace retrace {

namespace {

// One timer period, converted once to the steady clock's own duration.
const MusicTimer::Clock::duration Period = std::chrono::duration_cast<MusicTimer::Clock::duration>(TimerPeriod(1));

} // namespace

void musicTimerTick(MusicPlayer& player)
{
    player.playerPoll();
}

void MusicTimer::install(MusicPlayer& player, Clock::time_point now)
{
    // The first tick falls due one period after `now`, not at once.
    installAt(player, now + Period);
}

void MusicTimer::installAt(MusicPlayer& player, Clock::time_point due)
{
    player_ = &player;
    due_ = due;
    ticks_ = 0;
}

bool MusicTimer::runDueTick(Clock::time_point now)
{
    if (player_ == nullptr || now < due_)
        return false;
    ++ticks_;
    musicTimerTick(*player_);
    // Advancing from the old due time keeps ticks evenly paced when a call comes a little late.
    due_ += Period;
    // A call more than a period late drops the missed ticks: due 10, period 1, now 13.5 gives one
    // tick and next due 14.5.
    if (due_ <= now)
        due_ = now + Period;
    return true;
}

} // namespace retrace
