// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <string>

#include "music/music_control.h"

namespace retrace {

inline constexpr const char* ModuleFileName = "TOBRIS.S3M";

enum LoadResult : int { Loaded = 0, FileError = 1, MemoryError = 2 };

// Reads the whole file into a new block 1 to 16 bytes larger than the file,
// in pieces of 32,768 bytes. MemoryError for a file larger than the S3M
// format can address, before reading it, or a block that cannot be had.
int loadModule(const std::string& path, ModuleImage& image);

} // namespace retrace
