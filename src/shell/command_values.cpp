// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/command_values.h"

#include "show/sequencer.h"

namespace retrace {

// Text with anything but the digits 0 to 9 is refused, so there is no sign, space, base or
// separator.
bool parseWholeNumber(const char* text, std::uint64_t max, std::uint64_t& out)
{
    // Empty text is refused rather than read as 0.
    if (!*text)
        return false;
    std::uint64_t value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        const std::uint64_t digit = std::uint64_t(*c - '0');
        // This refuses a digit that would carry the value past `max`. With MaxBoundary, 1,000,000
        // and a digit of 1 give (10,000,000 − 1) / 10 = 999,999, so "10000001" fails.
        if (value > (max - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    out = value;
    return true;
}

std::string sceneNameList()
{
    std::string names;
    // Only the first name goes in without the ", " before it.
    for (const char* name : SceneNames)
        names += std::string(names.empty() ? "" : ", ") + name;
    return names;
}

} // namespace retrace
