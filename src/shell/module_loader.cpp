// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/module_loader.h"

#include <cstdio>
#include <new>

#include "show/data_file.h"

namespace retrace {

namespace {

constexpr std::size_t ReadPiece = 32'768;

struct FileCloser {
    std::FILE* f;
    ~FileCloser() { std::fclose(f); }
};

} // namespace

int loadModule(const std::string& path, ModuleImage& image)
{
    // Only a regular file has a size to read; anything else fails as a read
    // would, at once.
    std::FILE* f = openRegularFile(path);
    if (!f)
        return FileError;
    FileCloser closer{f};
    if (std::fseek(f, 0, SEEK_END) != 0)
        return FileError;
    const long size = std::ftell(f);
    if (size < 0)
        return FileError;
    // A whole number of 16-byte paragraphs, one more than the file needs. The
    // count is not cut to 16 bits, so a large file still fits its block.
    const std::size_t paragraphs = std::size_t(size) / 16 + 1;
    try {
        image.block.assign(paragraphs * 16, 0);
    } catch (const std::bad_alloc&) {
        return MemoryError;
    }
    image.fileSize = std::uint32_t(size);
    if (std::fseek(f, 0, SEEK_SET) != 0)
        return FileError;
    for (std::size_t at = 0;; at += ReadPiece) {
        const std::size_t room = image.block.size() - at;
        const std::size_t want = room < ReadPiece ? room : ReadPiece;
        const std::size_t got = std::fread(image.block.data() + at, 1, want, f);
        if (std::ferror(f))
            return FileError;
        if (got < ReadPiece)
            break;
    }
    return Loaded;
}

} // namespace retrace
