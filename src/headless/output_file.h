// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A file that a capture writes from start to end, every write and its close
// checked: a full disk or a failed close is reported, never lost.
#include <cstdio>
#include <filesystem>
#include <string>

namespace retrace {

class OutputFile {
public:
    // Opens `path` for writing, replacing what was there; see ok().
    explicit OutputFile(std::filesystem::path path);
    // Closes a file still open, unchecked: closing is checked by close().
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False once opening, a write or the close has failed.
    bool ok() const { return error_.empty(); }
    // What failed first, with the file's name, e.g. "cannot write 'x': No space left on device".
    const std::string& error() const { return error_; }
    const std::filesystem::path& path() const { return path_; }
    // For writers that take a stream (libpng, the WAV writer); they report
    // their own failures, and close() catches what they leave buffered.
    std::FILE* stream() const { return file_; }

    bool write(const void* bytes, std::size_t count);
    // Writes out what is buffered and closes the file; false when anything
    // written to it was lost.
    bool close();

private:
    void fail(const char* what);

    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
    std::string error_;
};

} // namespace retrace
