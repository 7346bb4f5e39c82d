#pragma once
// The window's own enlargement, for windows drawn without a graphics card's
// help: the same picture the card would give, made on the processor. The
// frame is enlarged by whole pixels with no smoothing, and that enlargement is
// sampled linearly, pixel centre to pixel centre, to fill the screen area.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "display/presenter.h"
#include "platform/window_layout.h"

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

class FrameScaler {
public:
    // Draws `image` in its palette's colours into the `layout.screen.w` x
    // `layout.screen.h` pixels at `out`, rows `pitch` pixels apart, as
    // 0xFFRRGGBB. With `changed` (one span per row of `image`), only the
    // pixels that show the changed spans are drawn, and the rest of `out` is
    // taken to hold the earlier picture. Returns the rectangle of the screen
    // area that was drawn (empty when nothing was).
    PixelRect scale(const IndexedFrame& image, const FrameLayout& layout, std::uint32_t* out, int pitch,
                    const std::vector<ColumnSpan>* changed = nullptr);

    // For output this program does not read again, such as a window's memory
    // that the display server copies after each frame: its whole cache lines
    // are then written past the processor's caches, straight to memory. By
    // the next frame the lines have mostly left the caches, and an ordinary
    // store would first have to fetch each line it fills.
    void streamOutput(bool on) { stream_ = on; }

private:
    // One output pixel's place along an axis: between source pixels `a` and
    // `b`, `weight` 256ths of the way to `b`.
    struct Tap {
        int a = 0;
        int b = 0;
        std::uint32_t weight = 0;
    };
    static void makeTaps(std::vector<Tap>& taps, int source, int scale, int output);
    // Fills outputFrom_ and outputTo_ from the column taps.
    void makeOutputSpans();
    // Output columns `columns` of source row `source`, into the same columns of `out`.
    void enlargeRow(const std::uint8_t* source, std::uint32_t* out, ColumnSpan columns) const;
    // Copies `count` pixels into the output, streamed when the output is.
    void store(std::uint32_t* target, const std::uint32_t* source, std::size_t count) const;

    int frameWidth_ = 0;
    int frameHeight_ = 0;
    FrameLayout layout_;
    std::vector<Tap> columns_;
    std::vector<Tap> rows_;
    // The output columns that show source columns [first, end) are
    // [outputFrom_[first], outputTo_[end]).
    std::vector<int> outputFrom_;
    std::vector<int> outputTo_;
    int uniformRepeat_ = 0; // when every column is a whole copy: how many copy each source pixel
    std::uint32_t colours_[256] = {}; // the frame's palette, opaque
    std::uint64_t doubled_[256] = {}; // and each of its colours twice over
    // Two source rows at output width, and the output columns made in each.
    std::vector<std::uint32_t> wideRows_[2];
    std::vector<std::uint32_t> mixedRow_; // a mix of two of them, when the output is streamed
    bool stream_ = false;
};

} // namespace retrace
