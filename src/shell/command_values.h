// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Values the programs' command lines take, read strictly by one set of rules:
// a number is digits alone, never with a space, a sign or a base.
#include <cstdint>
#include <string>

namespace retrace {

// The largest boundary a command line takes: about 40 hours of show.
constexpr std::uint64_t MaxBoundary = 10'000'000;

// The digits of a whole number from 0 to `max`, and nothing else.
bool parseWholeNumber(const char* text, std::uint64_t max, std::uint64_t& out);

// The scenes' names in order, for messages: "dissolve, flash, ..., closing".
std::string sceneNameList();

} // namespace retrace
