// SPDX-License-Identifier: GPL-2.0-or-later
#include "display/presenter.h"

#include <algorithm>
#include <cstring>

namespace retrace {

namespace {

// Packs a DAC entry as 0xAARRGGBB with full alpha; e.g. components 63, 32, 0 give intensities 255,
// 130, 0, so 0xFFFF8200.
std::uint32_t dacColour(const std::uint8_t* rgb)
{
    return 0xFF000000u | std::uint32_t(dacToIntensity(rgb[0])) << 16 | std::uint32_t(dacToIntensity(rgb[1])) << 8 |
           dacToIntensity(rgb[2]);
}

// Draws the text screen with `colours[n]` standing for colour number n of
// the attributes, as 32-bit colours or as the numbers themselves.
template <typename Pixel>
void drawText(const DisplayState& d, std::uint64_t frame, const Pixel (&colours)[16], Pixel* pixels)
{
    // Phases alternate every 32 frames: frames 0 to 31 show blinking characters, 32 to 63 hide
    // them.
    const bool blinkShown = (frame / TextBlinkFrames) % 2 == 0;
    // The cursor blinks twice as fast, and is drawn only when first <= last and its position lies
    // on screen.
    const bool cursorShown = (frame / CursorBlinkFrames) % 2 == 0 && d.cursor.first <= d.cursor.last &&
                             d.cursor.row < TextRows && d.cursor.column < TextColumns;

    for (int row = 0; row < TextRows; ++row) {
        for (int col = 0; col < TextColumns; ++col) {
            // Two bytes a cell, character then attribute; e.g. row 1, column 2 reads bytes 164 and
            // 165.
            const std::size_t cell = std::size_t(row * TextColumns + col) * 2;
            const std::uint8_t code = d.TextScreen[cell];
            const std::uint8_t attr = d.TextScreen[cell + 1];
            // Bit 7 is the blink bit, so only bits 4 to 6 pick the background: colours 0 to 7.
            const Pixel bg = colours[(attr >> 4) & 7];
            const bool hidden = (attr & 0x80) && !blinkShown;
            // A blinking character in its off phase is drawn in the background colour, leaving an
            // empty cell.
            const Pixel fg = hidden ? bg : colours[attr & 15];
            // Line-graphics codes C0h..DFh repeat their eighth dot into the ninth column.
            const bool lineGraphic = code >= 0xC0 && code <= 0xDF;
            const bool hasCursor = cursorShown && row == d.cursor.row && col == d.cursor.column;
            for (int line = 0; line < GlyphHeight; ++line) {
                std::uint8_t bits = d.TextFont[std::size_t(code) * GlyphHeight + std::size_t(line)];
                Pixel* px = &pixels[std::size_t(row * GlyphHeight + line) * TextPixelWidth + std::size_t(col) * 9];
                // Cursor lines fill all nine dots with the attribute's foreground, even while a
                // blinking character is hidden.
                if (hasCursor && line >= d.cursor.first && line <= d.cursor.last) {
                    const Pixel c = colours[attr & 15];
                    for (int x = 0; x < 9; ++x)
                        px[x] = c;
                    continue;
                }
                for (int x = 0; x < 8; ++x)
                    px[x] = (bits & (0x80 >> x)) ? fg : bg;
                // Other codes leave the ninth column in the background colour.
                px[8] = (lineGraphic && (bits & 1)) ? fg : bg;
            }
        }
    }
}

void presentText(const DisplayState& d, std::uint64_t frame, FrameImage& out)
{
    out.width = TextPixelWidth;
    out.height = TextPixelHeight;
    out.pixels.resize(std::size_t(out.width) * std::size_t(out.height));
    // The text colours are the first 16 DAC entries, so a palette write recolours the text too.
    std::uint32_t colours[16];
    for (int i = 0; i < 16; ++i)
        colours[i] = dacColour(&d.DacPalette[std::size_t(i) * 3]);
    drawText(d, frame, colours, out.pixels.data());
}

} // namespace

void presentIndexed(const DisplayState& d, std::vector<std::uint8_t>& out)
{
    out.resize(std::size_t(ScreenWidth) * ScreenHeight);
    if (d.mode == DisplayMode::BlockMode) {
        for (int r = 0; r < BlockRows; ++r)
            for (int c = 0; c < BlockColumns; ++c) {
                // DisplayStart counts blocks here, each 4 pixels wide, and the uint16_t sum wraps
                // the address at 65,536.
                const std::uint8_t v = d.VideoMemory[std::uint16_t(d.DisplayStart + BlockColumns * r + c)];
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x)
                        out[std::size_t(4 * r + y) * ScreenWidth + std::size_t(4 * c + x)] = v;
            }
        return;
    }
    // Mode 13h: the start counts in units of 4 pixels, and the picture runs
    // on past the end of video memory from its beginning.
    const std::size_t at = std::uint16_t(4 * d.DisplayStart);
    // E.g. DisplayStart 15,000 puts the picture at byte 60,000: 5,536 bytes come from the end, the
    // other 58,464 from byte 0.
    const std::size_t beforeEnd = std::min(out.size(), std::size_t(VideoMemorySize) - at);
    std::memcpy(out.data(), d.VideoMemory.data() + at, beforeEnd);
    std::memcpy(out.data() + beforeEnd, d.VideoMemory.data(), out.size() - beforeEnd);
}

void presentFrame(const DisplayState& d, std::uint64_t frame, FrameImage& out)
{
    if (d.mode == DisplayMode::TextMode3) {
        presentText(d, frame, out);
        return;
    }
    // Kept between calls so the index buffer is not reallocated every frame; thread_local keeps
    // presenters on different threads apart.
    thread_local std::vector<std::uint8_t> indices;
    presentIndexed(d, indices);
    std::uint32_t colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = dacColour(&d.DacPalette[std::size_t(i) * 3]);
    out.width = ScreenWidth;
    out.height = ScreenHeight;
    out.pixels.resize(indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i)
        out.pixels[i] = colours[indices[i]];
}

void presentIndexedFrame(const DisplayState& d, std::uint64_t frame, IndexedFrame& out)
{
    if (d.mode != DisplayMode::TextMode3) {
        presentIndexed(d, out.pixels);
        out.width = ScreenWidth;
        out.height = ScreenHeight;
        for (std::size_t i = 0; i < out.palette.size(); ++i)
            out.palette[i] = dacColour(&d.DacPalette[3 * i]) & 0x00FFFFFFu;
        return;
    }
    out.width = TextPixelWidth;
    out.height = TextPixelHeight;
    out.pixels.resize(std::size_t(out.width) * std::size_t(out.height));
    // Cleared so entries 16 to 255 read as black.
    out.palette.fill(0);
    std::uint8_t numbers[16];
    for (std::uint8_t i = 0; i < 16; ++i) {
        numbers[i] = i;
        out.palette[i] = dacColour(&d.DacPalette[std::size_t(i) * 3]) & 0x00FFFFFFu;
    }
    // Drawing with the numbers themselves makes each pixel its attribute's colour index, 0 to 15.
    drawText(d, frame, numbers, out.pixels.data());
}

} // namespace retrace
