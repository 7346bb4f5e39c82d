// SPDX-License-Identifier: GPL-2.0-or-later
#include "web/web_audio.h"

#include <algorithm>

#include <emscripten.h>

#include "music/sample_ring.h"

// The page sets Module.retraceAudio to {context, node} once its worklet runs.

// Sample frames the AudioContext has played since it was made.
EM_JS(double, retrace_web_audio_clock, (), {
    const audio = Module.retraceAudio;
    return audio ? Math.floor(audio.context.currentTime * audio.context.sampleRate) : 0;
});

// Hands `frames` interleaved 16-bit frames at `ptr` to the worklet's queue.
EM_JS(void, retrace_web_audio_post, (const std::int16_t* ptr, int frames, int channels), {
    const audio = Module.retraceAudio;
    if (!audio)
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

void WebAudioOutput::start(SampleRing& ring)
{
    ring_ = &ring;
    startClock_ = retrace_web_audio_clock();
    posted_ = 0;
}

void WebAudioOutput::post(std::size_t frames)
{
    if (frames == 0)
        return;
    buffer_.resize(frames * std::size_t(format_.channels));
    ring_->drain(buffer_.data(), frames);
    retrace_web_audio_post(buffer_.data(), int(frames), format_.channels);
    posted_ += frames;
}

void WebAudioOutput::pump()
{
    if (!ring_)
        return;
    const double clock = retrace_web_audio_clock() - startClock_;
    const std::uint64_t played = clock > 0 ? std::uint64_t(clock) : 0;
    const std::uint64_t due = played + period_;
    if (due <= posted_)
        return;
    post(std::min<std::size_t>(std::size_t(due - posted_), ring_->queuedFrames()));
}

void WebAudioOutput::stop()
{
    if (!ring_)
        return;
    post(ring_->queuedFrames());
    ring_ = nullptr;
}

} // namespace retrace
