// SPDX-License-Identifier: GPL-2.0-or-later
#include "music/music_player.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ostream>

#include <libopenmpt/libopenmpt.hpp>

#include "music/music_control.h"
#include "music/music_timer.h"
#include "music/s3m_layout.h"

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
    return at < b.size() && b.size() - at >= 2 ? std::uint16_t(b[at] | b[at + 1] << 8) : 0;
}

// The tempo the Ultrasound's copy of the module keeps throughout: S3M's own
// default. At tempo T a tick lasts 2.5 / T seconds.
constexpr std::uint8_t UltrasoundTempo = 125;
constexpr double SecondsPerTickAtTempoOne = 2.5;

// Walks the packed patterns of the player's copy. The work is bounded by the
// format, never by the counts the header claims: only the patterns an order
// can name are walked, each distinct one once, however many pointers share
// it. libopenmpt reads a pattern up to its 64th row end whatever its packed
// length says (some saved modules carry a wrong one), so the walk does too;
// it ends there, at the end of the file, or once past the largest pattern a
// tracker writes, whichever comes first. At most 254 walks of 12,354 bytes.
//
// A pattern that has not ended its 64 rows by then is no pattern a tracker
// wrote, and libopenmpt would read it to the end of the file for every
// pointer that names it (minutes for a crafted 16 MiB module): its pointers
// are set to 0, the empty pattern. With `removeTempo`, every tempo command is
// taken out of the other patterns, leaving all else.
void preparePatterns(std::vector<std::uint8_t>& module, bool removeTempo)
{
    const std::size_t pointers =
        s3m::patternPointersOffset(read16(module, s3m::OrderCountOffset), read16(module, s3m::InstrumentCountOffset));
    const std::size_t patterns = std::min<std::size_t>(read16(module, s3m::PatternCountOffset), s3m::PlayablePatterns);
    std::array<std::uint16_t, s3m::PlayablePatterns> starts{};
    std::size_t distinct = 0;
    for (std::size_t p = 0; p < patterns; ++p)
        if (const std::uint16_t paragraph = read16(module, pointers + 2 * p); paragraph != 0) // 0: an empty pattern
            starts[distinct++] = paragraph;
    std::sort(starts.begin(), starts.begin() + std::ptrdiff_t(distinct));
    distinct = std::size_t(std::unique(starts.begin(), starts.begin() + std::ptrdiff_t(distinct)) - starts.begin());

    std::array<std::uint16_t, s3m::PlayablePatterns> runaway{};
    std::size_t runaways = 0;
    for (std::size_t p = 0; p < distinct; ++p) {
        const std::size_t start = std::size_t(starts[p]) * s3m::ParagraphBytes;
        if (start >= module.size())
            continue;
        const std::size_t end = std::min(module.size(), start + s3m::MaxPackedPatternBytes);
        std::size_t at = start + s3m::PackedLengthBytes;
        int row = 0;
        while (row < s3m::RowsPerPattern && at < end) {
            const std::uint8_t what = module[at++];
            if (what == s3m::EndOfRow) {
                ++row;
                continue;
            }
            if (what & s3m::NoteAndInstrumentFollow)
                at += 2;
            if (what & s3m::VolumeFollows)
                at += 1;
            if (what & s3m::CommandFollows) {
                if (removeTempo && at + 1 < module.size() && module[at] == s3m::TempoCommand) {
                    module[at] = 0;
                    module[at + 1] = 0;
                }
                at += 2;
            }
        }
        if (row < s3m::RowsPerPattern)
            runaway[runaways++] = starts[p];
    }
    if (runaways == 0)
        return;
    // `runaway` is sorted, as `starts` was. Every pointer of the table that
    // names one is cleared, past the playable ones too.
    const std::size_t allPatterns = read16(module, s3m::PatternCountOffset);
    for (std::size_t p = 0; p < allPatterns && pointers + 2 * p + 1 < module.size(); ++p)
        if (std::binary_search(runaway.begin(), runaway.begin() + std::ptrdiff_t(runaways),
                               read16(module, pointers + 2 * p)))
            module[pointers + 2 * p] = module[pointers + 2 * p + 1] = 0;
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

bool hasS3mSignature(const ModuleImage& image)
{
    const std::size_t size = std::min<std::size_t>(image.fileSize, image.block.size());
    return size >= s3m::SignatureOffset + s3m::SignatureBytes &&
           std::memcmp(image.block.data() + s3m::SignatureOffset, "SCRM", s3m::SignatureBytes) == 0;
}

std::vector<std::uint8_t> playerModuleCopy(const ModuleImage& image, std::uint16_t card)
{
    const std::size_t size = std::min<std::size_t>(image.fileSize, image.block.size());
    std::vector<std::uint8_t> copy(image.block.begin(), image.block.begin() + std::ptrdiff_t(size));
    if (!hasS3mSignature(image) || copy.size() <= s3m::InitialTempoOffset)
        return copy;
    // The image's global-volume byte is the one loudness control and each
    // poll applies it, so the copy plays at full volume; otherwise the
    // stored value would count twice.
    copy[s3m::GlobalVolumeOffset] = FullVolume;
    // On the Ultrasound the intro's timer paces the song, whatever tempo the
    // module asks for: the player's own changes of the timer rate are undone
    // after every poll. The copy keeps one tempo, and the tempo factor brings
    // its ticks to the pace of the timer's polls.
    const bool ultrasound = card == GravisUltrasound;
    if (ultrasound)
        copy[s3m::InitialTempoOffset] = UltrasoundTempo;
    preparePatterns(copy, ultrasound);
    return copy;
}

std::uint16_t MusicPlayer::playerSetModule(ModuleImage& image)
{
    if (Settings.DeviceType == NoDevice)
        return 0xFFFF;
    image_ = &image;
    module_.reset();
    const bool hasSignature = hasS3mSignature(image);
    const bool ultrasound = Settings.DeviceType == GravisUltrasound;
    // libopenmpt plays its own copy.
    const std::vector<std::uint8_t> copy = playerModuleCopy(image, Settings.DeviceType);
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
    if (!image_ || image_->block.size() <= s3m::GlobalVolumeOffset)
        return FullVolume;
    return image_->block[s3m::GlobalVolumeOffset];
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
