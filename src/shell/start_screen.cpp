// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/start_screen.h"

#include <algorithm>
#include <vector>

#include "shell/end_screen.h"

namespace retrace {

namespace {

constexpr std::uint8_t PromptAttribute = 0x07; // light grey on black

// UTF-8 to code points; a malformed byte stands for itself as U+FFFD.
std::vector<char32_t> decodeUtf8(const std::string& text)
{
    std::vector<char32_t> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = std::uint8_t(text[i]);
        int length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        bool valid = length != 0 && i + std::size_t(length) <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = std::uint8_t(text[i + std::size_t(k)]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        if (!valid) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(c);
        i += std::size_t(length);
    }
    return out;
}

std::uint8_t toCodePage(char32_t c)
{
    if (c >= 0x20 && c < 0x7F)
        return std::uint8_t(c);
    // Above ASCII only: control characters in a name are not shown as glyphs.
    const auto found = std::find(Cp437ToUnicode.begin() + 0x80, Cp437ToUnicode.end(), c);
    return found == Cp437ToUnicode.end() ? std::uint8_t('?') : std::uint8_t(found - Cp437ToUnicode.begin());
}

} // namespace

DisplayState makeStartScreen(const std::string& workingDirectory, const std::string& command)
{
    DisplayState d = makeTextModeDisplay();
    const std::vector<char32_t> line = decodeUtf8(workingDirectory + "$ " + command);
    // A line too long for the screen keeps its end, as a scrolled terminal would.
    const std::size_t capacity = std::size_t(TextColumns) * (TextRows - 1);
    const std::size_t first = line.size() > capacity ? line.size() - capacity : 0;
    int cell = 0;
    for (std::size_t i = first; i < line.size(); ++i, ++cell) {
        d.TextScreen[std::size_t(2 * cell)] = toCodePage(line[i]);
        d.TextScreen[std::size_t(2 * cell + 1)] = PromptAttribute;
    }
    const int rows = (cell + TextColumns - 1) / TextColumns;
    setCursorPosition(d, std::uint8_t(std::max(rows, 1)), 0);
    return d;
}

} // namespace retrace
