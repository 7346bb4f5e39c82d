#include "platform/frame_scaler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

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

// Byte by byte, (a + b + 1) / 2: the processor's byte average, which the
// compiler uses for it, as wide as the processor has.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void averageRows(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i)
        out[i] = std::uint8_t((unsigned(a[i]) + unsigned(b[i]) + 1) >> 1);
}

// Mixes two rows `sixteenths` of the way from `upper` to `lower` (1 to 15) by
// halving steps: starting from the lowest set bit of `sixteenths`, each step
// averages the mix so far with the lower row where the bit is set and with
// the upper row where it is not, which weighs the lower row sixteenths / 16.
// Every channel stays between its two sources, and opaque stays opaque.
void mixRows(const std::uint32_t* upper, const std::uint32_t* lower, unsigned sixteenths, std::uint32_t* out,
             int width)
{
    const auto* a = reinterpret_cast<const std::uint8_t*>(upper);
    const auto* b = reinterpret_cast<const std::uint8_t*>(lower);
    auto* o = reinterpret_cast<std::uint8_t*>(out);
    const std::size_t bytes = std::size_t(width) * sizeof(std::uint32_t);
    int bit = std::countr_zero(sixteenths);
    averageRows(a, b, o, bytes);
    for (++bit; bit < 4; ++bit)
        averageRows(o, (sixteenths >> bit) & 1 ? b : a, o, bytes);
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

void FrameScaler::enlargeRow(const std::uint8_t* source, std::uint32_t* out) const
{
    // Locals, so that the compiler need not read them again after each store.
    const std::size_t count = repeats_.size();
    const std::uint32_t* colours = colours_;
    if (columnsWhole_) {
        // Each source pixel repeated as many times as columns fall on it;
        // the common doubling writes both copies at once.
        if (uniformRepeat_ == 2) {
            const std::uint64_t* doubled = doubled_;
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint64_t pair = doubled[source[i]];
                std::memcpy(out + 2 * i, &pair, sizeof pair);
            }
            return;
        }
        if (uniformRepeat_ == 1) {
            for (std::size_t i = 0; i < count; ++i)
                out[i] = colours[source[i]];
            return;
        }
        const int* repeats = repeats_.data();
        std::uint32_t* o = out;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t pixel = colours[source[i]];
            for (int k = repeats[i]; k > 0; --k)
                *o++ = pixel;
        }
        return;
    }
    const int width = layout_.screen.w;
    const Tap* taps = columns_.data();
    for (int x = 0; x < width; ++x) {
        const Tap& tap = taps[x];
        const std::uint8_t a = source[tap.a];
        const std::uint8_t b = source[tap.b];
        out[x] = a == b ? colours[a] : mix(colours[a], colours[b], tap.weight);
    }
}

FrameScaler::Rows FrameScaler::scale(const IndexedFrame& image, const FrameLayout& layout, std::uint32_t* out,
                                     int pitch, int firstRow, int endRow)
{
    const int width = layout.screen.w;
    const int height = layout.screen.h;
    if (width <= 0 || height <= 0 || image.width <= 0 || image.height <= 0)
        return {};
    if (image.width != frameWidth_ || image.height != frameHeight_ || !sameLayout(layout, layout_)) {
        frameWidth_ = image.width;
        frameHeight_ = image.height;
        layout_ = layout;
        makeTaps(columns_, image.width, layout.scaleX, width);
        makeTaps(rows_, image.height, layout.scaleY, height);
        columnsWhole_ = std::all_of(columns_.begin(), columns_.end(), [](const Tap& t) { return t.weight == 0; });
        repeats_.assign(std::size_t(image.width), 0);
        for (const Tap& tap : columns_)
            ++repeats_[std::size_t(tap.a)];
        uniformRepeat_ = repeats_.empty() ? 0 : repeats_.front();
        if (!std::all_of(repeats_.begin(), repeats_.end(), [this](int r) { return r == uniformRepeat_; }))
            uniformRepeat_ = 0;
        wideRows_.assign(std::size_t(width) * std::size_t(image.height), 0);
        wideRowMade_.assign(std::size_t(image.height), 0);
        frameNumber_ = 0;
    }
    ++frameNumber_;
    for (std::size_t i = 0; i < 256; ++i) {
        colours_[i] = image.palette[i] | 0xFF000000u;
        doubled_[i] = std::uint64_t(colours_[i]) << 32 | colours_[i];
    }

    // Each source row is widened once, then copied for the whole-pixel repeat
    // and mixed with its neighbour only where a smooth remainder falls.
    auto wide = [&](int row) {
        std::uint32_t* line = wideRows_.data() + std::size_t(row) * std::size_t(width);
        if (wideRowMade_[std::size_t(row)] != frameNumber_) {
            enlargeRow(image.pixels.data() + std::size_t(row) * std::size_t(image.width), line);
            wideRowMade_[std::size_t(row)] = frameNumber_;
        }
        return static_cast<const std::uint32_t*>(line);
    };
    Rows drawn{height, 0};
    for (int y = 0; y < height; ++y) {
        const Tap& tap = rows_[std::size_t(y)];
        if (tap.b < firstRow || tap.a >= endRow)
            continue;
        drawn.first = std::min(drawn.first, y);
        drawn.end = y + 1;
        std::uint32_t* target = out + std::size_t(y) * std::size_t(pitch);
        // Rows are mixed in sixteenths, finer than the eye can tell apart.
        const unsigned sixteenths = (tap.weight + 8) >> 4;
        if (sixteenths == 0 || sixteenths == 16) {
            const std::uint32_t* nearest = wide(sixteenths == 0 ? tap.a : tap.b);
            std::memcpy(target, nearest, std::size_t(width) * sizeof(std::uint32_t));
            continue;
        }
        mixRows(wide(tap.a), wide(tap.b), sixteenths, target, width);
    }
    return drawn.first < drawn.end ? drawn : Rows{};
}

} // namespace retrace
