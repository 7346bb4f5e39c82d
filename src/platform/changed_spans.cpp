// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/changed_spans.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace retrace {

namespace {

// The first of `count` bytes at which `a` and `b` differ, or `count`; and the
// same from the end, counting from the start. Eight bytes at a time.
std::size_t firstDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t count)
{
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y)
            break;
    }
    while (i < count && a[i] == b[i])
        ++i;
    return i;
}

std::size_t endOfDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t count)
{
    std::size_t end = count;
    for (; end >= 8; end -= 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + end - 8, 8);
        std::memcpy(&y, b + end - 8, 8);
        if (x != y)
            break;
    }
    while (end > 0 && a[end - 1] == b[end - 1])
        --end;
    return end;
}

// Whether any of the eight pixels at `pixels` shows a colour marked in
// `recoloured`: one test for the eight.
bool anyRecoloured(const std::uint8_t* pixels, const std::uint8_t* recoloured)
{
    return (recoloured[pixels[0]] | recoloured[pixels[1]] | recoloured[pixels[2]] | recoloured[pixels[3]] |
            recoloured[pixels[4]] | recoloured[pixels[5]] | recoloured[pixels[6]] | recoloured[pixels[7]]) != 0;
}

// The first of the pixels [from, to) of `row` whose colour is marked in
// `recoloured`, or `to`; and one past the last of them, or `from`.
std::size_t firstRecoloured(const std::uint8_t* row, std::size_t from, std::size_t to, const std::uint8_t* recoloured)
{
    std::size_t x = from;
    while (x + 8 <= to && !anyRecoloured(row + x, recoloured))
        x += 8;
    while (x < to && !recoloured[row[x]])
        ++x;
    return x;
}

std::size_t endOfRecoloured(const std::uint8_t* row, std::size_t from, std::size_t to, const std::uint8_t* recoloured)
{
    std::size_t end = to;
    while (end >= from + 8 && !anyRecoloured(row + end - 8, recoloured))
        end -= 8;
    while (end > from && !recoloured[row[end - 1]])
        --end;
    return end;
}

// Where the row `now` differs on the screen from `before`: from its first
// changed pixel to its last. `recoloured` marks the palette entries whose
// colour changed, and is null when none did.
ColumnSpan changedSpan(const std::uint8_t* now, const std::uint8_t* before, std::size_t width,
                       const std::uint8_t* recoloured)
{
    std::size_t first = firstDifference(now, before, width);
    std::size_t end = first == width ? 0 : endOfDifference(now, before, width);
    if (recoloured != nullptr) {
        // Pixels outside the moved ones that show a changed colour.
        first = firstRecoloured(now, 0, first, recoloured);
        end = std::max(end, endOfRecoloured(now, std::max(end, first), width, recoloured));
    }
    if (first >= end)
        return {};
    return {int(first), int(end)};
}

} // namespace

bool findChangedSpans(const IndexedFrame& now, const IndexedFrame& before, std::vector<ColumnSpan>& spans)
{
    std::uint8_t recoloured[256];
    bool someRecoloured = false;
    for (std::size_t i = 0; i < 256; ++i) {
        recoloured[i] = now.palette[i] != before.palette[i];
        someRecoloured = someRecoloured || recoloured[i] != 0;
    }
    const std::size_t width = std::size_t(now.width);
    spans.assign(std::size_t(now.height), ColumnSpan{});
    bool any = false;
    for (std::size_t y = 0; y < spans.size(); ++y) {
        spans[y] = changedSpan(now.pixels.data() + y * width, before.pixels.data() + y * width, width,
                               someRecoloured ? recoloured : nullptr);
        any = any || !spans[y].empty();
    }
    return any;
}

} // namespace retrace
