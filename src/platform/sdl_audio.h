// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The sound card of the window program: SDL's audio device behind the
// player's AudioOutput.
#include <memory>

#include "music/audio_output.h"

namespace retrace {

// An output on SDL's default audio device. Opening it initialises SDL's audio
// subsystem; it must outlive the MusicControl it is handed to.
std::unique_ptr<AudioOutput> makeSdlAudioOutput();

} // namespace retrace
