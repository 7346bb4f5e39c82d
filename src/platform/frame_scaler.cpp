// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/frame_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace retrace {

namespace {

// Mixes two 0xAARRGGBB pixels two channels at a time; each 16-bit lane holds
// at most 255 * 256, so nothing carries into its neighbour.
inline std::uint32_t mix(std::uint32_t p, std::uint32_t q, std::uint32_t weight)
{
    const std::uint32_t keep = 256 - weight;
    const std::uint32_t rb = ((p & 0x00FF00FFu) * keep + (q & 0x00FF00FFu) * weight) >> 8;
    const std::uint32_t g = ((p & 0x0000FF00u) * keep + (q & 0x0000FF00u) * weight) >> 8;
    return 0xFF000000u | (rb & 0x00FF00FFu) | (g & 0x0000FF00u);
}

// Mixes two rows `sixteenths` of the way from `upper` to `lower` (1 to 15) in
// four halving steps, byte by byte: starting from the upper row, each step
// averages the mix so far, rounding up, with the lower row where the step's
// bit of `sixteenths` is set and with the upper row where it is not, which
// weighs the lower row sixteenths / 16. Steps below the lowest set bit average
// the upper row with itself and change nothing. Every channel stays between
// its two sources, and opaque stays opaque. Each byte is read and written
// once; the steps pick their row with a mask, so the loop has no branches and
// the compiler turns it into the processor's byte averages, as wide as the
// processor has.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void mixRows(const std::uint8_t* upper, const std::uint8_t* lower, unsigned sixteenths, std::uint8_t* out,
             std::size_t bytes)
{
    const std::uint8_t m0 = sixteenths & 1 ? 0xFF : 0;
    const std::uint8_t m1 = sixteenths & 2 ? 0xFF : 0;
    const std::uint8_t m2 = sixteenths & 4 ? 0xFF : 0;
    const std::uint8_t m3 = sixteenths & 8 ? 0xFF : 0;
    auto average = [](unsigned x, unsigned y) { return std::uint8_t((x + y + 1) >> 1); };
    for (std::size_t i = 0; i < bytes; ++i) {
        const std::uint8_t a = upper[i];
        const std::uint8_t apart = a ^ lower[i];
        std::uint8_t mixed = average(a, a ^ (apart & m0));
        mixed = average(mixed, a ^ (apart & m1));
        mixed = average(mixed, a ^ (apart & m2));
        out[i] = average(mixed, a ^ (apart & m3));
    }
}

bool sameLayout(const FrameLayout& a, const FrameLayout& b)
{
    return a.screen.w == b.screen.w && a.screen.h == b.screen.h && a.scaleX == b.scaleX && a.scaleY == b.scaleY;
}

} // namespace

void FrameScaler::makeTaps(std::vector<Tap>& taps, int source, int scale, int output)
{
    // Output pixel i samples the enlargement at its centre, as a texture
    // filtered linearly would; the enlargement's pixel j shows source j / scale.
    const int enlarged = source * scale;
    taps.assign(std::size_t(std::max(output, 0)), Tap{});
    for (int i = 0; i < output; ++i) {
        const double u = std::clamp((i + 0.5) * enlarged / output - 0.5, 0.0, double(enlarged - 1));
        const int j = int(u);
        const int next = std::min(j + 1, enlarged - 1);
        Tap& tap = taps[std::size_t(i)];
        tap.a = j / scale;
        tap.b = next / scale;
        tap.weight = tap.a == tap.b ? 0 : std::uint32_t(std::lround((u - j) * 256));
        if (tap.weight == 256)
            tap.a = tap.b;
        if (tap.weight == 0 || tap.weight == 256) {
            tap.b = tap.a;
            tap.weight = 0;
        }
    }
}

void FrameScaler::makeOutputSpans()
{
    // Both of a tap's pixels only grow along the row, so the output columns
    // that show source columns [first, end) run from the first whose right
    // pixel is at or past `first` to the last whose left pixel is before `end`.
    const std::size_t count = std::size_t(frameWidth_) + 1;
    outputFrom_.assign(count, 0);
    outputTo_.assign(count, 0);
    std::size_t from = 0;
    std::size_t to = 0;
    for (std::size_t x = 0; x < count; ++x) {
        while (from < columns_.size() && std::size_t(columns_[from].b) < x)
            ++from;
        while (to < columns_.size() && std::size_t(columns_[to].a) < x)
            ++to;
        outputFrom_[x] = int(from);
        outputTo_[x] = int(to);
    }
}

void FrameScaler::enlargeRow(const std::uint8_t* source, std::uint32_t* out, ColumnSpan columns) const
{
    // Locals, so that the compiler need not read them again after each store.
    const std::uint32_t* colours = colours_;
    const int repeat = uniformRepeat_;
    if (repeat == 2) {
        // The common doubling writes both copies at once.
        const std::uint64_t* doubled = doubled_;
        for (int x = columns.first / 2; x < (columns.end + 1) / 2; ++x) {
            const std::uint64_t pair = doubled[source[x]];
            std::memcpy(out + 2 * x, &pair, sizeof pair);
        }
        return;
    }
    if (repeat > 0) {
        for (int x = columns.first / repeat; x < (columns.end + repeat - 1) / repeat; ++x)
            std::fill_n(out + x * repeat, repeat, colours[source[x]]);
        return;
    }
    const Tap* taps = columns_.data();
    for (int x = columns.first; x < columns.end; ++x) {
        const Tap& tap = taps[x];
        const std::uint8_t a = source[tap.a];
        const std::uint8_t b = source[tap.b];
        out[x] = a == b ? colours[a] : mix(colours[a], colours[b], tap.weight);
    }
}

void FrameScaler::store(std::uint32_t* target, const std::uint32_t* source, std::size_t count) const
{
#if defined(__SSE2__)
    // Only whole lines go past the caches: a part of a line written that way
    // would cost the memory a read of the rest. The ends take ordinary stores.
    constexpr std::size_t LineBytes = 64;
    constexpr std::size_t LinePixels = LineBytes / sizeof(std::uint32_t);
    const std::size_t head = (LineBytes - reinterpret_cast<std::uintptr_t>(target) % LineBytes) % LineBytes /
                             sizeof(std::uint32_t);
    if (stream_ && count >= head + LinePixels) {
        std::memcpy(target, source, head * sizeof(std::uint32_t));
        std::size_t x = head;
        for (; x + LinePixels <= count; x += LinePixels) {
            auto* line = reinterpret_cast<__m128i*>(target + x);
            const auto* from = reinterpret_cast<const __m128i*>(source + x);
            _mm_stream_si128(line, _mm_loadu_si128(from));
            _mm_stream_si128(line + 1, _mm_loadu_si128(from + 1));
            _mm_stream_si128(line + 2, _mm_loadu_si128(from + 2));
            _mm_stream_si128(line + 3, _mm_loadu_si128(from + 3));
        }
        std::memcpy(target + x, source + x, (count - x) * sizeof(std::uint32_t));
        return;
    }
#endif
    std::memcpy(target, source, count * sizeof(std::uint32_t));
}

void FrameScaler::fit(const IndexedFrame& image, const FrameLayout& layout)
{
    const int width = layout.screen.w;
    frameWidth_ = image.width;
    frameHeight_ = image.height;
    layout_ = layout;
    makeTaps(columns_, image.width, layout.scaleX, width);
    makeTaps(rows_, image.height, layout.scaleY, layout.screen.h);
    makeOutputSpans();
    // Columns that are each a whole copy of one source pixel, the same
    // number of them for every source pixel, are made without the taps.
    std::vector<int> repeats(std::size_t(image.width), 0);
    bool whole = true;
    for (const Tap& tap : columns_) {
        ++repeats[std::size_t(tap.a)];
        whole = whole && tap.weight == 0;
    }
    uniformRepeat_ = whole ? repeats.front() : 0;
    if (!std::all_of(repeats.begin(), repeats.end(), [this](int r) { return r == uniformRepeat_; }))
        uniformRepeat_ = 0;
    wide_.resize(width);
    mixedRow_.assign(std::size_t(width), 0);
}

// The per-row steps are inline: a call each would cost a narrow span's
// drawing again, and the show's frames mostly change in narrow spans.
inline ColumnSpan FrameScaler::outputColumns(const Tap& tap, const std::vector<ColumnSpan>* changed) const
{
    if (changed == nullptr)
        return {0, layout_.screen.w};
    // The output row shows two source rows at most: the union of their changes.
    const ColumnSpan source = unite((*changed)[std::size_t(tap.a)], (*changed)[std::size_t(tap.b)]);
    if (source.empty())
        return {};
    return {outputFrom_[std::size_t(source.first)], outputTo_[std::size_t(source.end)]};
}

void FrameScaler::WideRows::resize(int width)
{
    for (auto& row : rows_)
        row.assign(std::size_t(width), 0);
}

void FrameScaler::WideRows::start(const IndexedFrame& image)
{
    image_ = &image;
    widened_[0] = widened_[1] = -1;
    made_[0] = made_[1] = {};
    older_ = 0;
}

inline const std::uint32_t* FrameScaler::WideRows::row(const FrameScaler& scaler, int row, ColumnSpan columns)
{
    int slot = widened_[0] == row ? 0 : widened_[1] == row ? 1 : -1;
    if (slot < 0) {
        slot = older_;
        widened_[slot] = row;
        made_[slot] = {};
    }
    older_ = slot ^ 1;
    // Only the columns not made yet for this row; what is made stays one span.
    ColumnSpan& done = made_[slot];
    const std::uint8_t* source = image_->pixels.data() + std::size_t(row) * std::size_t(image_->width);
    std::uint32_t* line = rows_[slot].data();
    if (done.empty()) {
        scaler.enlargeRow(source, line, columns);
    } else {
        if (columns.first < done.first)
            scaler.enlargeRow(source, line, {columns.first, done.first});
        if (columns.end > done.end)
            scaler.enlargeRow(source, line, {done.end, columns.end});
    }
    done = unite(done, columns);
    return line;
}

inline void FrameScaler::drawRow(const Tap& tap, ColumnSpan columns, std::uint32_t* target)
{
    const std::size_t count = std::size_t(columns.end - columns.first);
    // Rows are mixed in sixteenths, finer than the eye can tell apart.
    const unsigned sixteenths = (tap.weight + 8) >> 4;
    if (sixteenths == 0 || sixteenths == 16) {
        store(target, wide_.row(*this, sixteenths == 0 ? tap.a : tap.b, columns) + columns.first, count);
        return;
    }
    const std::uint32_t* upper = wide_.row(*this, tap.a, columns) + columns.first;
    const std::uint32_t* lower = wide_.row(*this, tap.b, columns) + columns.first;
    // Streamed output is mixed in the cache first, then stored whole.
    std::uint32_t* mixed = stream_ ? mixedRow_.data() + columns.first : target;
    mixRows(reinterpret_cast<const std::uint8_t*>(upper), reinterpret_cast<const std::uint8_t*>(lower), sixteenths,
            reinterpret_cast<std::uint8_t*>(mixed), count * sizeof(std::uint32_t));
    if (stream_)
        store(target, mixed, count);
}

PixelRect FrameScaler::scale(const IndexedFrame& image, const FrameLayout& layout, std::uint32_t* out, int pitch,
                             const std::vector<ColumnSpan>* changed)
{
    const int width = layout.screen.w;
    const int height = layout.screen.h;
    if (width <= 0 || height <= 0 || image.width <= 0 || image.height <= 0)
        return {};
    if (image.width != frameWidth_ || image.height != frameHeight_ || !sameLayout(layout, layout_))
        fit(image, layout);
    for (std::size_t i = 0; i < 256; ++i) {
        colours_[i] = image.palette[i] | 0xFF000000u;
        doubled_[i] = std::uint64_t(colours_[i]) << 32 | colours_[i];
    }
    wide_.start(image);
    int top = height, bottom = 0, left = width, right = 0;
    for (int y = 0; y < height; ++y) {
        const Tap& tap = rows_[std::size_t(y)];
        const ColumnSpan columns = outputColumns(tap, changed);
        if (columns.empty())
            continue;
        top = std::min(top, y);
        bottom = y + 1;
        left = std::min(left, columns.first);
        right = std::max(right, columns.end);
        drawRow(tap, columns, out + std::size_t(y) * std::size_t(pitch) + columns.first);
    }
#if defined(__SSE2__)
    // The streamed lines reach memory before anyone is told to read them.
    if (stream_)
        _mm_sfence();
#endif
    if (bottom <= top)
        return {};
    return {left, top, right - left, bottom - top};
}

} // namespace retrace
