// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// KUVENDA.DAT: 23 chunks back to back, no header, read strictly front to back.
#include <cstdint>
#include <cstdio>
#include <string>

namespace retrace {

inline constexpr const char* DataFileName = "KUVENDA.DAT";
constexpr std::uint32_t DataFileSize = 237'682;

struct DataFile {
    std::FILE* handle = nullptr; // null when the file could not be opened: it reads as empty
};

// Opens `path` for reading when it names a regular file, else returns null.
// Anything else (a FIFO, a device, a folder) is refused at once: the open
// itself never waits for a writer.
std::FILE* openRegularFile(const std::string& path);

// Opens `directory`/KUVENDA.DAT (the current directory when `directory` is empty).
void openDataFile(DataFile& file, const std::string& directory);
// Reads the next `byteCount` bytes into `destination` in one request. A short
// file fills only the start; past its end nothing is transferred.
void readChunk(DataFile& file, std::uint8_t* destination, std::size_t byteCount);
void closeDataFile(DataFile& file);

} // namespace retrace
