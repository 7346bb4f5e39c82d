// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/video_module.h"

#include <dlfcn.h>

#include <system_error>

#include "shell/data_location.h"

namespace retrace {

namespace fs = std::filesystem;

std::vector<fs::path> VideoModule::searchPath()
{
    const fs::path program = programDirectory();
    if (program.empty())
        return {};
    return {program, installedLibraryDirectory()};
}

std::unique_ptr<VideoModule> VideoModule::load(const std::vector<fs::path>& places, std::string& error)
{
    fs::path file;
    std::string looked;
    for (const fs::path& place : places) {
        std::error_code failed;
        if (fs::exists(place / VideoModuleFileName, failed)) {
            file = place / VideoModuleFileName;
            break;
        }
        looked += (looked.empty() ? "" : ", ") + place.string();
    }
    if (file.empty()) {
        error = std::string("the video module ") + VideoModuleFileName + " was not found; looked in " +
                (looked.empty() ? "no place (the program's own folder is unknown)" : looked);
        return nullptr;
    }
    // Every symbol resolved now, so that a library missing from the system
    // is said here, and kept to the module (FFmpeg's names stay its own).
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::string why = dlerror();
        // dlerror() names the file itself when the file is the fault.
        const std::string prefix = file.string() + ": ";
        if (why.compare(0, prefix.size(), prefix) == 0)
            why.erase(0, prefix.size());
        error = "the video module " + file.string() + " cannot be loaded: " + why;
        return nullptr;
    }
    const auto entryPoint = reinterpret_cast<VideoModuleEntryFunction>(dlsym(handle, VideoModuleEntryName));
    const VideoModuleEntry* entry = entryPoint ? entryPoint() : nullptr;
    if (!entry) {
        error = "the video module " + file.string() + " has no entry point " + VideoModuleEntryName;
        dlclose(handle);
        return nullptr;
    }
    if (entry->version != VideoModuleVersion || entry->displayStateSize != sizeof(DisplayState) ||
        entry->settingsSize != sizeof(VideoSettings)) {
        error = "the video module " + file.string() + " belongs to another build of retrace-capture (its version " +
                std::to_string(entry->version) + ", this program's " + std::to_string(VideoModuleVersion) + ")";
        dlclose(handle);
        return nullptr;
    }
    // The handle is never closed: the module stays until the program ends.
    return std::unique_ptr<VideoModule>(new VideoModule(entry));
}

} // namespace retrace
