// SPDX-License-Identifier: GPL-2.0-or-later
#include "music/music_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>

#include <libopenmpt/libopenmpt.hpp>

#include "music/music_control.h"
#include "music/music_timer.h"

namespace retrace {

namespace {

constexpr std::uint8_t FullVolume = 64;
constexpr std::size_t RenderChunkFrames = 1024;
// Polls' worth of sound kept queued beyond what the card takes at once: room
// for a late poll or two on a busy machine, about 66 ms.
constexpr std::int64_t PollsAhead = 4;

bool isKnownCard(std::uint16_t type)
{
    return type == SoundBlaster || type == GravisUltrasound || type == SoundBlasterPro;
}

std::uint16_t read16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return at + 1 < b.size() ? std::uint16_t(b[at] | b[at + 1] << 8) : 0;
}

// S3M layout: the counts of orders, instruments and patterns, the initial
// tempo, the order list at 0x60 and the patterns' paragraph pointers after
// the instruments'.
constexpr std::size_t OrderCountOffset = 0x20;
constexpr std::size_t InstrumentCountOffset = 0x22;
constexpr std::size_t PatternCountOffset = 0x24;
constexpr std::size_t InitialTempoOffset = 0x32;
constexpr std::size_t OrderListOffset = 0x60;
constexpr int RowsPerPattern = 64;
constexpr std::uint8_t TempoCommand = 20; // 'T': A is 1

// The tempo the Ultrasound's copy of the module keeps throughout: S3M's own
// default. At tempo T a tick lasts 2.5 / T seconds.
constexpr std::uint8_t UltrasoundTempo = 125;
constexpr double SecondsPerTickAtTempoOne = 2.5;

// Takes every tempo command out of the packed patterns, leaving all else.
// Each pattern is 64 rows of entries that end with a 0 byte; an entry's
// first byte says which of note and instrument (bit 5), volume (bit 6) and
// command with its parameter (bit 7) follow it. A damaged pattern is
// walked only as far as the file goes.
void removeTempoCommands(std::vector<std::uint8_t>& s3m)
{
    const std::size_t patternPointers =
        OrderListOffset + read16(s3m, OrderCountOffset) + 2 * std::size_t(read16(s3m, InstrumentCountOffset));
    const std::size_t patterns = read16(s3m, PatternCountOffset);
    for (std::size_t p = 0; p < patterns; ++p) {
        std::size_t at = std::size_t(read16(s3m, patternPointers + 2 * p)) * 16;
        if (at == 0)
            continue; // an empty pattern
        at += 2; // past the packed length
        for (int row = 0; row < RowsPerPattern && at < s3m.size();) {
            const std::uint8_t what = s3m[at++];
            if (what == 0) {
                ++row;
                continue;
            }
            if (what & 0x20)
                at += 2;
            if (what & 0x40)
                at += 1;
            if (what & 0x80) {
                if (at + 1 < s3m.size() && s3m[at] == TempoCommand) {
                    s3m[at] = 0;
                    s3m[at + 1] = 0;
                }
                at += 2;
            }
        }
    }
}

std::int16_t toSample(float v)
{
    // Rounded to the nearest whole number, halves to even, by adding and
    // taking away 1.5 * 2^23: past 2^23 a float has no fraction left. The
    // same as std::nearbyint, without a library call for every sample.
    constexpr float RoundingBias = 12582912.0f;
    const float clamped = std::clamp(v * 32767.0f, -32768.0f, 32767.0f);
    return std::int16_t((clamped + RoundingBias) - RoundingBias);
}

} // namespace

MusicPlayer::MusicPlayer() = default;

MusicPlayer::~MusicPlayer()
{
    ExternalPoll = 0;
    if (Settings.DeviceType != NoDevice)
        playerStop();
}

void MusicPlayer::closeOutput()
{
    if (opened_ && Output)
        Output->close();
    opened_ = false;
    format_ = {};
}

void MusicPlayer::playerInit()
{
    closeOutput();
    CardPort = NoCardPort;
    const std::uint16_t asked = Settings.DeviceType;
    if (!isKnownCard(asked) || !Output) {
        Settings.DeviceType = NoDevice;
        return;
    }
    // How each card maps to the platform's output, best first: the
    // Ultrasound mixes on the card, so it takes the device's own rate; the Pro
    // plays stereo at the mix rate; the first Sound Blaster is mono.
    const int channels = asked == SoundBlaster ? 1 : 2;
    const int rate = asked == GravisUltrasound ? 0 : Settings.MixRate;
    const AudioFormat opened = Output->open(channels, rate);
    if (opened.rate <= 0 || opened.channels <= 0) {
        Settings.DeviceType = NoDevice;
        return;
    }
    opened_ = true;
    format_ = opened;
    if (asked == SoundBlasterPro && opened.channels < 2)
        Settings.DeviceType = SoundBlaster; // a mono card answered: an earlier Sound Blaster
    CardPort = asked == GravisUltrasound ? UltrasoundPort : SoundBlasterPort;
}

std::uint16_t MusicPlayer::playerSetModule(ModuleImage& image)
{
    if (Settings.DeviceType == NoDevice)
        return 0xFFFF;
    image_ = &image;
    module_.reset();
    const std::size_t size = std::min<std::size_t>(image.fileSize, image.block.size());
    const bool hasSignature = size >= SignatureOffset + 4 && std::memcmp(image.block.data() + SignatureOffset, "SCRM", 4) == 0;
    const bool ultrasound = Settings.DeviceType == GravisUltrasound;
    // libopenmpt plays its own copy. The image's global-volume byte is the
    // one loudness control and each poll applies it, so the copy plays at
    // full volume; otherwise the stored value would count twice.
    std::vector<std::uint8_t> copy(image.block.begin(), image.block.begin() + std::ptrdiff_t(size));
    if (hasSignature && copy.size() > InitialTempoOffset) {
        copy[GlobalVolumeOffset] = FullVolume;
        // On the Ultrasound the intro's timer paces the song, whatever tempo
        // the module asks for: the player's own changes of the timer rate
        // are undone after every poll. The copy keeps one tempo, and the
        // tempo factor brings its ticks to the pace of the timer's polls.
        if (ultrasound) {
            copy[InitialTempoOffset] = UltrasoundTempo;
            removeTempoCommands(copy);
        }
    }
    try {
        // libopenmpt reports its loading notes to a stream; the intro keeps no log.
        static std::ostream quiet(nullptr);
        module_ = std::make_unique<openmpt::module>(copy.data(), copy.size(), quiet);
        module_->set_repeat_count(-1); // the closing scene may wait as long as it likes
        if (ultrasound) {
            // The card's synthesizer reads each voice between two of its
            // samples on the straight line joining them: the card's own sound.
            module_->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 2);
            if (hasSignature)
                module_->ctl_set_floatingpoint("play.tempo_factor",
                                               ultrasoundTicksPerSecond() * SecondsPerTickAtTempoOne / UltrasoundTempo);
        }
    } catch (...) {
        module_.reset(); // whatever the player cannot read plays as silence
    }
    return hasSignature ? 0 : 0xFFFF;
}

double MusicPlayer::ultrasoundTicksPerSecond() const
{
    // A tick on each poll where a 16-bit accumulator, increased by the
    // fraction every poll, overflows; a fraction of 0 makes every poll a tick.
    const double pollsPerSecond = double(TimerInputHz) / double(MusicTimerDivisor);
    const double ticksPerPoll = Settings.TickFraction == 0 ? 1.0 : Settings.TickFraction / 65536.0;
    return pollsPerSecond * ticksPerPoll;
}

void MusicPlayer::playerStartOutput()
{
    if (Settings.DeviceType == NoDevice || !opened_)
        return;
    // The Sound Blasters are programmed with the mix rate as it stands now,
    // which the detection may have doubled since the card was found.
    if (Settings.DeviceType != GravisUltrasound && format_.rate != Settings.MixRate) {
        const int channels = format_.channels;
        Output->close();
        format_ = Output->open(channels, Settings.MixRate);
        if (format_.rate <= 0 || format_.channels <= 0) {
            opened_ = false;
            format_ = {};
            Settings.DeviceType = NoDevice;
            return;
        }
    }
    const std::int64_t pollFrames = (std::int64_t(format_.rate) * MusicTimerDivisor + TimerInputHz - 1) / TimerInputHz;
    leadFrames_ = std::max<std::size_t>(Settings.OutputBufferLength, std::size_t(PollsAhead * pollFrames)) +
                  Output->periodFrames();
    ring_.reset(format_.channels, 2 * leadFrames_);
    mix_.assign(RenderChunkFrames * std::size_t(format_.channels), 0.0f);
    pcm_.assign(RenderChunkFrames * std::size_t(format_.channels), 0);
    Output->start(ring_);
    playing_ = true;
}

void MusicPlayer::playerPlayFrom(std::uint16_t order)
{
    if (Settings.DeviceType == NoDevice || !module_)
        return;
    try {
        module_->set_position_order_row(order, 0);
    } catch (...) {
    }
}

void MusicPlayer::render(std::size_t frames, float gain)
{
    const std::size_t channels = std::size_t(format_.channels);
    while (frames > 0) {
        const std::size_t chunk = std::min(frames, RenderChunkFrames);
        std::size_t made = 0;
        if (module_) {
            try {
                made = channels == 1 ? module_->read(format_.rate, chunk, mix_.data())
                                     : module_->read_interleaved_stereo(format_.rate, chunk, mix_.data());
            } catch (...) {
                module_.reset();
                made = 0;
            }
        }
        for (std::size_t i = 0; i < made * channels; ++i)
            pcm_[i] = toSample(mix_[i] * gain);
        // A song that has nothing more to give plays silence.
        std::fill(pcm_.begin() + std::ptrdiff_t(made * channels), pcm_.begin() + std::ptrdiff_t(chunk * channels), 0);
        ring_.push(pcm_.data(), chunk);
        frames -= chunk;
    }
}

void MusicPlayer::playerPoll()
{
    if (!ExternalPoll || !playing_)
        return;
    // The global volume is read again on every tick, so a change is heard
    // at once; above 64 counts as 64.
    const std::uint8_t volume = std::min(moduleVolume(), FullVolume);
    const std::size_t queued = ring_.queuedFrames();
    if (queued < leadFrames_)
        render(leadFrames_ - queued, float(volume) / float(FullVolume));
}

std::uint8_t MusicPlayer::moduleVolume() const
{
    if (!image_ || image_->block.size() <= GlobalVolumeOffset)
        return FullVolume;
    return image_->block[GlobalVolumeOffset];
}

void MusicPlayer::playerStop()
{
    if (Settings.DeviceType == NoDevice)
        return;
    if (playing_ && Output)
        Output->stop();
    playing_ = false;
    closeOutput();
}

} // namespace retrace
