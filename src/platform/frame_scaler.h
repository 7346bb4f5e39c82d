#pragma once
// The window's own enlargement, for windows drawn without a graphics card's
// help: the same picture the card would give, made on the processor. The
// frame is enlarged by whole pixels with no smoothing, and that enlargement is
// sampled linearly, pixel centre to pixel centre, to fill the screen area.
#include <cstdint>
#include <vector>

#include "display/presenter.h"
#include "platform/window_layout.h"

namespace retrace {

class FrameScaler {
public:
    // Draws `image` in its palette's colours into the `layout.screen.w` x
    // `layout.screen.h` pixels at `out`, rows `pitch` pixels apart, as
    // 0xFFRRGGBB. Only the output rows that show source rows `firstRow` to
    // `endRow` (exclusive) are drawn; the rest of `out` is taken to hold the
    // earlier picture. Returns the drawn output rows as {first, end}.
    struct Rows {
        int first = 0;
        int end = 0;
    };
    Rows scale(const IndexedFrame& image, const FrameLayout& layout, std::uint32_t* out, int pitch, int firstRow = 0,
               int endRow = 1 << 30);

private:
    // One output pixel's place along an axis: between source pixels `a` and
    // `b`, `weight` 256ths of the way to `b`.
    struct Tap {
        int a = 0;
        int b = 0;
        std::uint32_t weight = 0;
    };
    static void makeTaps(std::vector<Tap>& taps, int source, int scale, int output);
    void enlargeRow(const std::uint8_t* source, std::uint32_t* out) const;

    int frameWidth_ = 0;
    int frameHeight_ = 0;
    FrameLayout layout_;
    std::vector<Tap> columns_;
    std::vector<Tap> rows_;
    bool columnsWhole_ = false; // every column lands on one source pixel
    std::vector<int> repeats_;  // then: how many columns land on each
    int uniformRepeat_ = 0;     // and that count when it is the same for all
    std::uint32_t colours_[256] = {};      // the frame's palette, opaque
    std::uint64_t doubled_[256] = {};      // and each of its colours twice over
    std::vector<std::uint32_t> wideRows_; // source rows at output width, made once a frame
    std::vector<std::uint32_t> wideRowMade_;       // the frame number each wide row was made for
    std::uint32_t frameNumber_ = 0;
};

} // namespace retrace
