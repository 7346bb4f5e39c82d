// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Where the programs find KUVENDA.DAT and TOBRIS.S3M: the current folder
// first, as the intro always read them, then the data folder of an installed
// tree, share/retrace beside the folder that holds the program. The installed
// folder is found from the program's own place, so a tree can be moved.
#include <filesystem>
#include <string>
#include <vector>

namespace retrace {

// The folder that holds the running program (from /proc/self/exe); empty
// when that cannot be told.
std::filesystem::path programDirectory();

// `share/retrace` of the tree the running program is installed in
// (../share/retrace from its own folder); empty when that cannot be told.
std::filesystem::path installedDataDirectory();

// `lib/retrace` of that tree (../lib/retrace from the program's folder),
// where the program's private modules are installed; empty when that
// cannot be told.
std::filesystem::path installedLibraryDirectory();

// The folders looked in, in order: the current folder, then `installed`
// when it is given.
std::vector<std::filesystem::path> dataSearchPath(const std::filesystem::path& installed);

// The first folder of `places` that holds a file `name`. When none holds it,
// empty, the current folder, where opening it then fails as it always did.
std::string findDataDirectory(const std::string& name, const std::vector<std::filesystem::path>& places);

} // namespace retrace
