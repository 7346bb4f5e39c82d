// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The S3M player behind the intro's music glue, as the intro uses it: settings
// written before playerInit, results read back after it, a poll that the
// intro's own timer handler calls. libopenmpt plays the module; the card is an
// AudioOutput.
#include <cstdint>
#include <memory>
#include <vector>

#include "music/audio_output.h"
#include "music/sample_ring.h"

namespace openmpt {
class module;
}

namespace retrace {

struct ModuleImage;

// Device codes, as the player knows its cards.
constexpr std::uint16_t NoDevice = 0;
constexpr std::uint16_t SoundBlaster = 1;
constexpr std::uint16_t GravisUltrasound = 2;
constexpr std::uint16_t SoundBlasterPro = 5;

constexpr std::uint16_t NoCardPort = 0xFFFF;
// Where each card sits; the platform output has no port, these only say "found".
constexpr std::uint16_t SoundBlasterPort = 0x220;
constexpr std::uint16_t UltrasoundPort = 0x240;

struct PlayerSettings {
    std::uint16_t DeviceType = 0;
    std::uint16_t MixRate = 0;
    std::uint16_t OutputBufferLength = 0;
    std::uint16_t TickFraction = 0;
};

// True when the module carries the S3M signature.
bool hasS3mSignature(const ModuleImage& image);
// The copy of the module that libopenmpt plays on `card`: at full global
// volume, and on the Ultrasound at one tempo throughout (see playerSetModule).
// Its cost is bounded by the file's size, whatever the module claims.
std::vector<std::uint8_t> playerModuleCopy(const ModuleImage& image, std::uint16_t card);

class MusicPlayer {
public:
    MusicPlayer();
    ~MusicPlayer();
    MusicPlayer(const MusicPlayer&) = delete;
    MusicPlayer& operator=(const MusicPlayer&) = delete;

    // The platform's output: what playerInit looks for a card on (null: none).
    AudioOutput* Output = nullptr;
    PlayerSettings Settings{};
    std::uint16_t CardPort = NoCardPort;
    // Set while the intro's timer polls the player; clear, a poll does nothing.
    std::uint8_t ExternalPoll = 0;

    // Looks for the card named by Settings.DeviceType; CardPort and
    // Settings.DeviceType tell the outcome.
    void playerInit();
    // Records the module; 0 when it carries the S3M signature, else 0xFFFF.
    std::uint16_t playerSetModule(ModuleImage& module);
    void playerStartOutput();
    void playerPlayFrom(std::uint16_t order);
    // One tick's work: applies the module's global volume and renders the song
    // ahead of the card's play position.
    void playerPoll();
    void playerStop();

    AudioFormat format() const { return format_; }
    std::uint64_t underruns() const { return ring_.underruns(); }
    // Sample frames the card has taken from the output buffer.
    std::uint64_t framesPlayed() const { return ring_.framesDrained(); }
    // Sample frames the polls have rendered into the output buffer.
    std::uint64_t framesRendered() const { return ring_.framesPushed(); }
    // The global volume the module image holds now (full when it has none).
    std::uint8_t moduleVolume() const;
    // The Ultrasound's pace: the song ticks a second that TickFraction
    // selects from the timer's polls (about 50.51 with the intro's value).
    double ultrasoundTicksPerSecond() const;
    // Frames the poll keeps queued ahead of the card.
    std::size_t leadFrames() const { return leadFrames_; }

private:
    void closeOutput();
    void render(std::size_t frames, float gain);

    std::unique_ptr<openmpt::module> module_;
    ModuleImage* image_ = nullptr;
    SampleRing ring_;
    std::vector<float> mix_;
    std::vector<std::int16_t> pcm_;
    AudioFormat format_{};
    std::size_t leadFrames_ = 0;
    bool opened_ = false;
    bool playing_ = false;
};

} // namespace retrace
