// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/screenshot.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "headless/png_writer.h"

namespace retrace {

namespace {

// The file's lines are shell assignments: XDG_PICTURES_DIR="$HOME/Pictures".
// Only a value in double quotes, absolute or starting with $HOME/, counts.
std::string picturesLine(const std::filesystem::path& file, const std::string& home)
{
    // A file that cannot be opened leaves the stream failed, so the loop never runs and the result
    // is empty.
    std::ifstream in(file);
    std::string line;
    constexpr std::string_view Key = "XDG_PICTURES_DIR=\"";
    while (std::getline(in, line)) {
        // Only a line that begins exactly with the key counts, so an indented or commented-out
        // line is skipped.
        if (line.compare(0, Key.size(), Key) != 0)
            continue;
        const std::size_t end = line.find('"', Key.size());
        // The first matching line decides: an unclosed quote gives an empty result, and later
        // lines are not read.
        if (end == std::string::npos)
            return {};
        std::string value = line.substr(Key.size(), end - Key.size());
        // With home "/home/u", "$HOME/Pictures" keeps substr(5) "/Pictures" and gives
        // "/home/u/Pictures"; "$HOME" alone keeps "" and gives "/home/u".
        if (value.compare(0, 6, "$HOME/") == 0 || value == "$HOME")
            return home.empty() ? std::string() : home + value.substr(5);
        // A relative value is rejected.
        return value.empty() || value[0] != '/' ? std::string() : value;
    }
    return {};
}

bool isFolder(const std::filesystem::path& path)
{
    std::error_code error;
    // The error_code overload makes a failed lookup give false instead of throwing.
    return !path.empty() && std::filesystem::is_directory(path, error);
}

} // namespace

std::string screenshotName(std::uint64_t boundary)
{
    char name[40];
    // The number is padded to six digits, and a larger one takes more. Forty bytes hold the 8 + 20
    // + 4 characters of the widest 64-bit value and the terminator.
    std::snprintf(name, sizeof name, "retrace-%06" PRIu64 ".png", boundary);
    return name;
}

std::filesystem::path picturesFolder(const char* picturesDir, const char* configHome, const char* home)
{
    // The environment's value is used only when it names an existing folder; otherwise the config
    // file is asked.
    if (picturesDir && isFolder(picturesDir))
        return picturesDir;
    const std::string homeDir = home ? home : "";
    std::filesystem::path config;
    // A relative XDG_CONFIG_HOME is ignored, and $HOME/.config is used instead.
    if (configHome && *configHome == '/')
        config = configHome;
    else if (!homeDir.empty())
        config = std::filesystem::path(homeDir) / ".config";
    if (config.empty())
        return {};
    const std::filesystem::path named = picturesLine(config / "user-dirs.dirs", homeDir);
    // A folder named in the file that does not exist gives the empty path too.
    return isFolder(named) ? named : std::filesystem::path();
}

std::filesystem::path picturesFolder()
{
    return picturesFolder(std::getenv("XDG_PICTURES_DIR"), std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

std::filesystem::path Screenshots::save(const DisplayState& shown, std::uint64_t boundary)
{
    const std::filesystem::path path = folder_ / screenshotName(boundary);
    if (!writeFramePng(path, shown, boundary, image_, indices_))
        return {};
    return path;
}

} // namespace retrace
