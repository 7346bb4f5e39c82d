// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/module_loader.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <new>

#include "music/s3m_layout.h"
#include "show/data_file.h"

namespace retrace {

namespace {

constexpr std::size_t ReadPiece = 32'768;
static_assert(s3m::MaxModuleBytes < SIZE_MAX / 2, "the largest module's block fits a size on every build");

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
    struct stat info {};
    if (::fstat(::fileno(f), &info) != 0 || info.st_size < 0)
        return FileError;
    // A file larger than any module the format can address is refused before
    // a byte of it is read, as a block too large for memory. What passes fits
    // every size type used below, on any build.
    const std::uint64_t size = std::uint64_t(info.st_size);
    if (size > s3m::MaxModuleBytes)
        return MemoryError;
    // A whole number of 16-byte paragraphs, one more than the file needs. The
    // count is not cut to 16 bits, so a large file still fits its block.
    const std::size_t paragraphs = std::size_t(size) / 16 + 1;
    try {
        image.block.assign(paragraphs * 16, 0);
    } catch (const std::bad_alloc&) {
        return MemoryError;
    }
    image.fileSize = std::size_t(size);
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
