// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The window's own enlargement, for windows drawn without a graphics card's
// help: the same picture the card would give, made on the processor. The
// frame is enlarged by whole pixels with no smoothing, and that enlargement is
// sampled linearly, pixel centre to pixel centre, to fill the screen area.
#include <cstdint>
#include <vector>

#include "display/presenter.h"
#include "platform/changed_spans.h"
#include "platform/window_layout.h"

namespace retrace {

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
    // Makes the taps and the row buffers for a new frame size or layout.
    void fit(const IndexedFrame& image, const FrameLayout& layout);
    // Fills outputFrom_ and outputTo_ from the column taps.
    void makeOutputSpans();
    // The columns to draw of the output row that `tap` shows: all, or those
    // that show a span of `changed`; empty when none do.
    ColumnSpan outputColumns(const Tap& tap, const std::vector<ColumnSpan>* changed) const;
    // Output columns `columns` of source row `source`, into the same columns of `out`.
    void enlargeRow(const std::uint8_t* source, std::uint32_t* out, ColumnSpan columns) const;
    // Draws `columns` of the output row that `tap` shows, at `target`.
    void drawRow(const Tap& tap, ColumnSpan columns, std::uint32_t* target);
    // Copies `count` pixels into the output, streamed when the output is.
    void store(std::uint32_t* target, const std::uint32_t* source, std::size_t count) const;

    // Output rows are drawn top to bottom, so the source rows they show come
    // in order, each used by a few neighbouring output rows at most. Each is
    // widened once into one of two short rows, which stay in the processor's
    // cache while they are copied and mixed; the window's memory is only
    // written, once per pixel drawn.
    class WideRows {
    public:
        void resize(int width);
        // Forgets the rows of the frame before.
        void start(const IndexedFrame& image);
        // Source row `row` at output width, made at least over `columns`.
        const std::uint32_t* row(const FrameScaler& scaler, int row, ColumnSpan columns);

    private:
        const IndexedFrame* image_ = nullptr;
        std::vector<std::uint32_t> rows_[2];
        int widened_[2] = {-1, -1}; // the source row in each
        ColumnSpan made_[2];        // and its output columns made so far
        int older_ = 0;             // the one to reuse next
    };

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
    WideRows wide_;
    std::vector<std::uint32_t> mixedRow_; // a mix of two of them, when the output is streamed
    bool stream_ = false;
};

} // namespace retrace
