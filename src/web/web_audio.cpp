// SPDX-License-Identifier: GPL-2.0-or-later
#include "web/web_audio.h"

#include <algorithm>

#include <emscripten.h>

#include "music/sample_ring.h"
#include "web/web_clock.h"

// The page sets Module.retraceAudio to {context, node}; node is null until
// the worklet has loaded.

// Sample frames the AudioContext has played since it was made, or -1 while
// it does not play (not started yet, suspended, or without its worklet).
EM_JS(double, retrace_web_audio_clock, (), {
    const audio = Module.retraceAudio;
    if (!audio || !audio.node || audio.context.state !== 'running')
        return -1;
    return Math.floor(audio.context.currentTime * audio.context.sampleRate);
});

// Hands `frames` interleaved 16-bit frames at `ptr` to the worklet's queue.
EM_JS(void, retrace_web_audio_post, (const std::int16_t* ptr, int frames, int channels), {
    const audio = Module.retraceAudio;
    if (!audio || !audio.node)
        return;
    const samples = HEAP16.slice(ptr >> 1, (ptr >> 1) + frames * channels);
    audio.node.port.postMessage({samples, channels}, [samples.buffer]);
});

namespace retrace {

namespace {

// What the worklet holds ahead of its play position: about 64 ms, three
// animation frames at 50 Hz and more at the usual rates, so a late wake does
// not starve it.
constexpr double QueueSeconds = 0.064;
constexpr std::uint32_t RenderQuantum = 128; // frames the worklet plays at a time
// How far the context's play position may fall behind the show before the
// music skips ahead: well beyond the steps its clock moves in.
constexpr double ResyncSeconds = 0.1;

double resyncFrames(int rate)
{
    return ResyncSeconds * rate;
}

} // namespace

WebAudioOutput::WebAudioOutput(int deviceRate)
    : deviceRate_(deviceRate),
      period_((std::uint32_t(deviceRate * QueueSeconds) + RenderQuantum - 1) / RenderQuantum * RenderQuantum)
{
}

AudioFormat WebAudioOutput::open(int channels, int rate)
{
    format_ = {};
    if (deviceRate_ <= 0 || (channels != 1 && channels != 2) || (rate != 0 && rate != deviceRate_))
        return format_;
    format_ = {channels, deviceRate_};
    return format_;
}

double WebAudioOutput::showMillis() const
{
    return show_ ? show_->showMillis() : 0;
}

void WebAudioOutput::start(SampleRing& ring)
{
    ring_ = &ring;
    startMillis_ = showMillis();
    joined_ = false;
    deviceOffset_ = 0;
    taken_ = 0;
    skip_ = 0;
    resyncs_ = 0;
    joinedAtMillis_ = -1;
}

void WebAudioOutput::post(std::size_t frames)
{
    if (frames == 0)
        return;
    buffer_.resize(frames * std::size_t(format_.channels));
    ring_->drain(buffer_.data(), frames);
    retrace_web_audio_post(buffer_.data(), int(frames), format_.channels);
    taken_ += frames;
}

void WebAudioOutput::drop(std::size_t frames)
{
    if (frames == 0)
        return;
    buffer_.resize(frames * std::size_t(format_.channels));
    ring_->drain(buffer_.data(), frames);
    taken_ += frames;
}

void WebAudioOutput::pump()
{
    if (!ring_)
        return;
    // Where the show stands, in frames of the music since it started. The
    // show's clock stops while the page is hidden, as the context's does.
    const auto showAt = std::uint64_t(std::max(0.0, showMillis() - startMillis_) * format_.rate / 1000.0);
    const double clock = retrace_web_audio_clock();
    if (!joined_) {
        if (clock < 0) {
            // Played to no one, at the show's pace.
            if (showAt > taken_)
                drop(std::min<std::size_t>(std::size_t(showAt - taken_), ring_->queuedFrames()));
            return;
        }
        // The sound joins here: what the context plays from now on is the
        // music from where the card has taken it to.
        joined_ = true;
        deviceOffset_ = double(taken_) - clock;
        joinedAtMillis_ = showMillis();
    }
    if (clock < 0)
        return; // suspended with the hidden page
    double heard = clock + deviceOffset_; // the music's frame the context plays now
    // A context that stalls (some stand still for a while after they say
    // they run; resuming after a hidden page takes time) falls behind the
    // show: the music skips ahead to where the show stands. What the
    // worklet still holds plays first, so the music after it is passed
    // over by as much as the context fell behind.
    if (double(showAt) > heard + resyncFrames(format_.rate)) {
        const double behind = double(showAt) - heard;
        deviceOffset_ += behind;
        heard += behind;
        skip_ += std::uint64_t(behind);
        ++resyncs_;
    }
    if (skip_ > 0) {
        const std::size_t n = std::min<std::size_t>(std::size_t(skip_), ring_->queuedFrames());
        drop(n);
        skip_ -= n;
        if (skip_ > 0)
            return; // the rest once the music has been rendered that far
    }
    const auto playing = std::uint64_t(std::max(0.0, heard));
    // What the context played while the worklet had run dry is not heard.
    if (taken_ < playing)
        drop(std::min<std::size_t>(std::size_t(playing - taken_), ring_->queuedFrames()));
    const std::uint64_t due = playing + period_;
    if (taken_ < playing || due <= taken_)
        return;
    post(std::min<std::size_t>(std::size_t(due - taken_), ring_->queuedFrames()));
}

void WebAudioOutput::stop()
{
    if (!ring_)
        return;
    if (joined_)
        post(ring_->queuedFrames());
    else
        drop(ring_->queuedFrames());
    ring_ = nullptr;
}

} // namespace retrace
