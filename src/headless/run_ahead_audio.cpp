// SPDX-License-Identifier: GPL-2.0-or-later
#include "headless/run_ahead_audio.h"

#include "music/music_control.h"

namespace retrace {

void RunAheadAudio::attach(MusicControl& music)
{
    music_ = &music;
    music.output = this;
    music.ticksFromFrameClock = true;
}

AudioFormat RunAheadAudio::open(int channels, int rate)
{
    format_ = device_.open(channels, rate);
    return format_;
}

void RunAheadAudio::start(SampleRing& ring)
{
    ring_ = &ring;
    // When live, the device takes the samples directly. Otherwise the pace takes them on the frame
    // clock.
    if (live_)
        device_.start(ring);
    else
        pace_.start(ring, format_);
}

void RunAheadAudio::stop()
{
    // The device is only stopped if it was started, live and with a ring.
    if (live_ && ring_)
        device_.stop();
    pace_.stop();
    ring_ = nullptr;
}

void RunAheadAudio::onFrameBoundary(std::uint64_t, const DisplayState&)
{
    // Once live, boundaries no longer step the pace.
    if (!live_ && music_)
        pace_.step(&music_->player);
}

void RunAheadAudio::goLive(MusicTimer::Clock::time_point now)
{
    if (live_)
        return;
    live_ = true;
    if (!music_)
        return;
    // From here the music timer takes the ticks in real time.
    music_->ticksFromFrameClock = false;
    if (!ring_)
        return; // no music playing: nothing to hand over
    pace_.stop();
    device_.start(*ring_);
    // The pace is stopped before the device takes the ring, and the next tick is set
    // untilNextTick() after now so that the tick phase carries on unbroken.
    music_->timer.installAt(music_->player, now + pace_.untilNextTick());
}

} // namespace retrace
