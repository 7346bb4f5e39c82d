// SPDX-License-Identifier: GPL-2.0-or-later
#include "show/scenes.h"

#include <algorithm>

namespace retrace {

Routine fontDissolve(Intro& in)
{
    Display& d = in.display;
    auto& work = in.show.WorkBuffer;
    setCursorShape(d.state, 1, 0); // first line after the last: no cursor

    // Each load takes the table from the buffer's second byte on, so every
    // glyph comes up one scan line and borrows its last line from the next.
    std::array<std::uint8_t, TextFontSize> table{};
    for (int load = 0; load < 9; ++load) {
        co_await waitFrames(d, 2);
        std::copy(work.begin() + 1, work.end(), table.begin());
        table.back() = 0;
        loadTextFont(d.state, table.data());
        for (std::uint8_t& b : work)
            b = std::uint8_t(b << 1); // one dot left; blank comes in from the right
    }
}

} // namespace retrace
