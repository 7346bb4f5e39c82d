// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/data_location.h"

#include <system_error>

namespace retrace {

namespace fs = std::filesystem;

fs::path programDirectory()
{
    std::error_code error;
    // The /proc/self/exe link names the running program's file. Where it cannot be read, the
    // result is empty, which callers take as "cannot be told".
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error || program.empty())
        return {};
    return program.parent_path();
}

fs::path installedDataDirectory()
{
    const fs::path folder = programDirectory();
    // A program at /usr/bin gives /usr/share/retrace. lexically_normal only folds the path's text
    // and never looks at the disk.
    return folder.empty() ? fs::path() : (folder.parent_path() / "share" / "retrace").lexically_normal();
}

fs::path installedLibraryDirectory()
{
    const fs::path folder = programDirectory();
    return folder.empty() ? fs::path() : (folder.parent_path() / "lib" / "retrace").lexically_normal();
}

std::vector<fs::path> dataSearchPath(const fs::path& installed)
{
    std::error_code error;
    fs::path current = fs::current_path(error);
    // If the current folder cannot be read, the relative "." stands for it.
    if (error)
        current = ".";
    std::vector<fs::path> places{current};
    // An installed folder equal to the current one is not listed twice.
    if (!installed.empty() && installed != current)
        places.push_back(installed);
    return places;
}

std::string findDataDirectory(const std::string& name, const std::vector<fs::path>& places)
{
    for (const fs::path& place : places) {
        std::error_code error;
        // With the error_code form, a place that cannot be looked at counts as not holding the
        // file, and the search goes on.
        if (fs::is_regular_file(place / name, error))
            return place.string();
    }
    return {};
}

} // namespace retrace
