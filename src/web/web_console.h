// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The console of the browser build: what the program prints (its start-up
// messages) goes onto the text screen at the cursor, as DOS wrote it there.
#include <cstdio>
#include <string>

#include "display/display_state.h"

namespace retrace {

// Where the program's console output goes: a memory stream, read back after.
class ConsoleText {
public:
    ConsoleText();
    ~ConsoleText();
    ConsoleText(const ConsoleText&) = delete;
    ConsoleText& operator=(const ConsoleText&) = delete;

    std::FILE* file() const { return file_ ? file_ : stdout; }
    std::string text();

private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

// Writes `text` as a teletype does: carriage return, line feed with
// scrolling at the bottom row, a bell that shows nothing, every other byte a
// light grey character; the cursor ends after the last one.
void printToTextScreen(DisplayState& d, const std::string& text);

// The text screen's characters, one line per row, code page 437 as UTF-8,
// without trailing blanks.
std::string textScreenLines(const DisplayState& d);

} // namespace retrace
