// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Print Screen in the window: the frame on the screen as a PNG file, the same
// picture retrace-capture --frames writes, named by its boundary, in the
// user's pictures folder.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "display/presenter.h"

namespace retrace {

// retrace-000512.png for boundary 512.
std::string screenshotName(std::uint64_t boundary);

// Where the user keeps pictures, as the XDG user directories say: the
// environment's XDG_PICTURES_DIR, else the line of that name in
// $XDG_CONFIG_HOME/user-dirs.dirs (~/.config/ when unset), with $HOME
// expanded. An empty path (the current folder) when neither names a folder
// that exists. Null arguments count as unset.
std::filesystem::path picturesFolder(const char* picturesDir, const char* configHome, const char* home);
// The same from the program's environment.
std::filesystem::path picturesFolder();

class Screenshots {
public:
    explicit Screenshots(std::filesystem::path folder) : folder_(std::move(folder)) {}
    // Writes `shown` at `boundary`; the file's path, or empty when it could
    // not be written.
    std::filesystem::path save(const DisplayState& shown, std::uint64_t boundary);

private:
    std::filesystem::path folder_;
    FrameImage image_;
    std::vector<std::uint8_t> indices_;
};

} // namespace retrace
