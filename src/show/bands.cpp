// SPDX-License-Identifier: GPL-2.0-or-later
#include "show/bands.h"

#include "display/primitives.h"
#include "show/scenes.h"
#include "show/sprite_image.h"

namespace retrace {

namespace {

// Row-major offset into the screen, truncated to 16 bits so that, like every video memory address
// here, it wraps instead of running past the end.
constexpr std::uint16_t offsetOf(int column, int row)
{
    return std::uint16_t(row * ScreenWidth + column);
}

// The square is drawn in colour 5, and SquareEntry names the same palette entry, so lighting and
// fading from SquareEntry reaches the square's colour first.
constexpr std::uint8_t SquareColour = 5;
constexpr std::uint8_t SquareEntry = 5;

} // namespace

// Each call draws the segment from its current endpoints and then shifts both endpoints by (dx,
// dy), so the segment keeps its shape. Line A, for example, goes from row 0 to row 1 and so on.
void drawSweep(DisplayState& d, SweepLine& line)
{
    drawLine(d, line.x0, line.y0, line.x1, line.y1, line.colour);
    line.x0 = std::int16_t(line.x0 + line.dx);
    line.x1 = std::int16_t(line.x1 + line.dx);
    line.y0 = std::int16_t(line.y0 + line.dy);
    line.y1 = std::int16_t(line.y1 + line.dy);
}

// Fills from the fixed corner (SquareLeft, SquareTop) at the current size. The size then grows by
// one. Starting at 1 x 1, the 98th call fills 98 x 98 and leaves both counters at 99.
void growSquare(DisplayState& d, Square& sq)
{
    fillRect(d, SquareColour, sq.height, sq.width, offsetOf(SquareLeft, SquareTop));
    ++sq.height;
    ++sq.width;
}

void slideSquare(DisplayState& d, Square& sq)
{
    // The counters stand one past the last growth step, so the slide clears
    // and draws 99 rows, one more than the square has.
    fillRect(d, 0, sq.height, 1, offsetOf(sq.leftColumn, SquareTop));
    // Each call clears the old one-pixel left column and redraws the whole square one column to
    // the right. After 57 calls leftColumn goes from 50 to 107, which is SpriteLeft.
    sq.leftColumn = sq.nextColumn;
    fillRect(d, SquareColour, sq.height, sq.width, offsetOf(sq.leftColumn, SquareTop));
    ++sq.nextColumn;
}

// Zero bytes are transparent, so the square's colour stays wherever the image is empty.
void drawSpriteMasked(DisplayState& d, const std::uint8_t* image, int rows)
{
    for (int r = 0; r < rows; ++r) {
        const std::uint16_t at = offsetOf(SpriteLeft, SpriteTop + r);
        for (int c = 0; c < SpriteSize; ++c) {
            const std::uint8_t pixel = image[r * SpriteSize + c];
            if (pixel != 0)
                d.VideoMemory[std::uint16_t(at + c)] = pixel;
        }
    }
}

// Every byte is copied, zeros included, so whatever lay under the image is overwritten.
void drawSpriteOpaque(DisplayState& d, const std::uint8_t* image, int top, int rows)
{
    for (int r = 0; r < rows; ++r) {
        const std::uint16_t at = offsetOf(SpriteLeft, top + r);
        for (int c = 0; c < SpriteSize; ++c)
            d.VideoMemory[std::uint16_t(at + c)] = image[r * SpriteSize + c];
    }
}

Routine bandsScene(Intro& in)
{
    Display& d = in.display;
    DisplayState& s = d.state;
    std::uint8_t* palette = d.palette.PaletteBuffer.data();

    // This is a working copy, because drawSweep moves the endpoints and the constant table must
    // stay untouched.
    std::array<SweepLine, 4> sweep = FirstSweepLines;
    writePalette(d, palette);
    for (int f = 0; f < SweepFrames; ++f) {
        co_await waitFrame(d);
        // 40 frames of 5 draws give 200 draws, so A covers rows 0 to 199 while B covers them from
        // the bottom.
        for (int i = 0; i < VerticalPairsPerFrame; ++i) {
            drawSweep(s, sweep[0]);
            drawSweep(s, sweep[1]);
        }
        // 40 frames of 8 draws give 320 draws: one per screen column for C and D.
        for (int i = 0; i < HorizontalPairsPerFrame; ++i) {
            drawSweep(s, sweep[2]);
            drawSweep(s, sweep[3]);
        }
    }

    Square sq{};
    for (int f = 0; f < GrowFrames; ++f) {
        co_await waitFrame(d);
        growSquare(s, sq);
    }
    for (int f = 0; f < SlideFrames; ++f) {
        co_await waitFrame(d);
        slideSquare(s, sq);
    }

    // Entries 5 and 6 lit at once; the shadow takes them as the fade's start.
    d.palette.DacStartIndex = SquareEntry;
    runPaletteOp(d, WriteDirect, 6, palette + 3 * SquareEntry);
    drawSpriteMasked(s, SpriteImage.data(), SpriteMaskedRows);

    // The square fades away, the sprite in colour 6 stays.
    d.palette.DacStartIndex = SquareEntry;
    co_await runPaletteOp(d, FadeDownToBlack, 3, nullptr);
    co_await waitFrames(d, PauseFrames);

    // The sprite sinks behind row 149; its empty row 0 blanks the row it leaves.
    for (int k = 0; k < SinkFrames; ++k) {
        co_await waitFrame(d);
        // The image's last drawn row always lands on row SpriteTop + SpriteSize - 1, while its top
        // moves down one row a frame. At the last k only image row 0 is drawn.
        drawSpriteOpaque(s, SpriteImage.data(), SpriteTop + k, SpriteSize - k);
    }
}

} // namespace retrace
