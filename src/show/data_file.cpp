// SPDX-License-Identifier: GPL-2.0-or-later
#include "show/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace retrace {

std::FILE* openRegularFile(const std::string& path)
{
    // Without O_NONBLOCK, opening a FIFO would wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A failed open yields null, which every later read treats as an empty file.
    if (fd < 0)
        return nullptr;
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    // Once the file is known to be regular, non-blocking mode is cleared so reads behave normally.
    // Any failed check closes the descriptor.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "rb");
    // If fdopen fails, no FILE owns the descriptor, so it is closed here.
    if (!f)
        ::close(fd);
    return f;
}

void openDataFile(DataFile& file, const std::string& directory)
{
    const std::string path = directory.empty() ? DataFileName : directory + "/" + DataFileName;
    file.handle = openRegularFile(path);
}

void readChunk(DataFile& file, std::uint8_t* destination, std::size_t byteCount)
{
    // With no handle, nothing is read and the destination keeps its earlier bytes.
    if (file.handle)
        (void)std::fread(destination, 1, byteCount, file.handle);
}

void closeDataFile(DataFile& file)
{
    if (file.handle)
        std::fclose(file.handle);
    // Resetting the handle to null makes a second close do nothing.
    file.handle = nullptr;
}

} // namespace retrace
