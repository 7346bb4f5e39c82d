// SPDX-License-Identifier: GPL-2.0-or-later
#include "headless/output_file.h"

#include <cerrno>
#include <cstring>

namespace retrace {

OutputFile::OutputFile(std::filesystem::path path) : path_(std::move(path))
{
    // Mode "wb" truncates an existing file.
    file_ = std::fopen(path_.c_str(), "wb");
    if (!file_)
        fail("cannot create");
}

OutputFile::~OutputFile()
{
    if (file_)
        std::fclose(file_);
}

void OutputFile::fail(const char* what)
{
    // Only the first failure is kept. errno is read here, so this must be called right after the
    // failing call.
    if (error_.empty())
        error_ = std::string(what) + " '" + path_.string() + "': " + std::strerror(errno);
}

bool OutputFile::write(const void* bytes, std::size_t count)
{
    if (!file_ || !ok())
        return false;
    if (std::fwrite(bytes, 1, count, file_) != count)
        fail("cannot write");
    return ok();
}

bool OutputFile::close()
{
    if (!file_)
        return ok();
    // A writer given the stream may have failed on it without saying so here.
    if (std::fflush(file_) != 0 || std::ferror(file_))
        fail("cannot write");
    // The file is closed even after a flush error so that the handle is released. file_ is cleared
    // so the destructor does not close it again.
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0)
        fail("cannot close");
    return ok();
}

} // namespace retrace
