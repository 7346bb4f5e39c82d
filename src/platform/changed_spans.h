// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Where a frame differs on the screen from the one before, row by row, so
// that the window redraws only what a person could see change.
#include <algorithm>
#include <vector>

#include "display/presenter.h"

namespace retrace {

// The columns [first, end) of one row of a frame; empty when end <= first.
struct ColumnSpan {
    int first = 0;
    int end = 0;
    bool empty() const { return end <= first; }
};

// The least span that holds both.
inline ColumnSpan unite(ColumnSpan a, ColumnSpan b)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    return {std::min(a.first, b.first), std::max(a.end, b.end)};
}

// Where `now` differs on the screen from `before`, row by row: from the first
// to the last pixel whose index differs or whose colour in the palette
// changed. Both frames must have the same size. False when nothing differs.
bool findChangedSpans(const IndexedFrame& now, const IndexedFrame& before, std::vector<ColumnSpan>& spans);

} // namespace retrace
