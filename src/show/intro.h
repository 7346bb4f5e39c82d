// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The show's whole state, passed by reference to every scene: the display
// unit, the buffers the sequencer fills, and the state scenes hand on.
#include <array>
#include <cstdint>
#include <string>

#include "display/palette.h"
#include "show/data_file.h"
#include "show/keyboard.h"
#include "show/plasma.h"
#include "show/starfield.h"

namespace retrace {

constexpr int WorkBufferSize = 4096;

struct ShowState {
    std::array<std::uint8_t, WorkBufferSize> WorkBuffer{}; // font, marquee pages, block picture in turn
    DataFile dataFile{};
    std::string dataDirectory; // where KUVENDA.DAT is opened; empty for the current directory
    PlasmaState plasma{};
    StarfieldState stars{}; // star positions run on from program start; the scene never resets them
    int scene = 0; // the scene the show is in, 1 to SceneCount; 0 before the show
};

struct Intro {
    Display display{};
    ShowState show{};
    Keyboard* keyboard = nullptr;
};

} // namespace retrace
