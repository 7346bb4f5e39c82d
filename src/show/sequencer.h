// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "show/intro.h"

namespace retrace {

// Where each chunk of KUVENDA.DAT goes, in file order.
enum class ChunkTarget : std::uint8_t { PaletteBuffer, WorkBuffer, VideoMemory };

struct ChunkLayout {
    std::uint32_t offset;  // in the file
    std::uint32_t size;
    ChunkTarget target;
    std::uint32_t at;      // byte offset inside the target
};

inline constexpr ChunkLayout DataChunks[23] = {
    {0, 4096, ChunkTarget::WorkBuffer, 0},         // 1: font of the opening dissolve
    {4096, 768, ChunkTarget::PaletteBuffer, 0},    // 2: flash picture palette
    {4864, 64000, ChunkTarget::VideoMemory, 0},    // 3: flash picture
    {68864, 384, ChunkTarget::PaletteBuffer, 384}, // 4: plasma logo colours, entries 128..255
    {69248, 20800, ChunkTarget::VideoMemory, 21440}, // 5: logo, rows 67..131
    {90048, 768, ChunkTarget::PaletteBuffer, 0},   // 6: colour-cycling palette
    {90816, 64000, ChunkTarget::VideoMemory, 0},   // 7: colour-cycling picture
    {154816, 18, ChunkTarget::PaletteBuffer, 0},   // 8: starfield entries 0..5
    {154834, 384, ChunkTarget::PaletteBuffer, 0},  // 9: bands entries 0..127
    {155218, 384, ChunkTarget::PaletteBuffer, 384}, // 10..14: plasma panel colours
    {155602, 384, ChunkTarget::PaletteBuffer, 384},
    {155986, 384, ChunkTarget::PaletteBuffer, 384},
    {156370, 384, ChunkTarget::PaletteBuffer, 384},
    {156754, 384, ChunkTarget::PaletteBuffer, 384},
    {157138, 768, ChunkTarget::PaletteBuffer, 0},  // 15: LED marquee palette
    {157906, 2560, ChunkTarget::WorkBuffer, 0},    // 16..19: marquee pages
    {160466, 2560, ChunkTarget::WorkBuffer, 0},
    {163026, 2560, ChunkTarget::WorkBuffer, 0},
    {165586, 2560, ChunkTarget::WorkBuffer, 0},
    {168146, 768, ChunkTarget::PaletteBuffer, 0},  // 20: block picture palette
    {168914, 4000, ChunkTarget::WorkBuffer, 0},    // 21: block picture, 80 x 50
    {172914, 768, ChunkTarget::PaletteBuffer, 0},  // 22: closing picture palette
    {173682, 64000, ChunkTarget::VideoMemory, 0},  // 23: closing picture
};

// The plasma logo's backdrop, PaletteBuffer entry 0 during the logo.
inline constexpr std::uint8_t LogoBackdrop[3] = {11, 0, 13};

// Reads chunk `number` (1..23) into its place.
void readDataChunk(Intro& in, int number);

// The show's scenes in order, by the names the programs know them by.
inline constexpr int SceneCount = 11;
inline constexpr const char* SceneNames[SceneCount] = {"dissolve",  "flash", "logo", "cycle",  "starfield", "bands",
                                                       "panels",    "wipe",  "marquee", "blocks", "closing"};
// The scene `name` stands for: its number from 1 to SceneCount, or its
// name; 0 when it is neither.
int sceneNumber(std::string_view name);

// The whole show, from the dissolve to the key that ends the closing picture.
Routine Show(Intro& in);

} // namespace retrace
