// SPDX-License-Identifier: GPL-2.0-or-later
// The VGA look: the same bytes every run, the mean light of flat areas kept,
// even scan lines at every size, text mode's 400 lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture/yuv_planes.h"
#include "display/vga_look.h"
#include "test_support.h"

namespace retrace {
namespace {

namespace fs = std::filesystem;

struct Size {
    int width, height;
};
const Size Sizes[] = {{1440, 1080}, {1600, 1200}, {2880, 2160}, {960, 720}, {720, 400}, {640, 480}};

std::vector<std::uint32_t> draw(const IndexedFrame& frame, Size size)
{
    VgaLook look(size.width, size.height);
    std::vector<std::uint32_t> out(std::size_t(size.width) * std::size_t(size.height));
    look.draw(frame, reinterpret_cast<std::uint8_t*>(out.data()), std::ptrdiff_t(size.width) * 4);
    return out;
}

IndexedFrame flatFrame(int width, int height, std::uint32_t colour)
{
    IndexedFrame f{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height), 7), {}};
    f.palette[7] = colour;
    return f;
}

double light(std::uint32_t pixel, int channel) { return srgbToLinear16(std::uint8_t(pixel >> (16 - 8 * channel))) / 65535.0; }

// The mean light of one channel over a rectangle of the output.
double meanLight(const std::vector<std::uint32_t>& out, int width, int x0, int y0, int x1, int y1, int channel)
{
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            sum += light(out[std::size_t(y) * std::size_t(width) + std::size_t(x)], channel);
    return sum / (double(x1 - x0) * (y1 - y0));
}

// Within 3 % of the colour's own light (a hair more for colours next to black).
void expectSameLight(double measured, double expected, const std::string& what)
{
    EXPECT_NEAR(measured, expected, 0.03 * expected + 1e-4) << what;
}

TEST(VgaLook, SameBytesEveryRunAndAfterOtherFrames)
{
    IndexedFrame frame{ScreenWidth, ScreenHeight, {}, {}};
    for (int i = 0; i < ScreenWidth * ScreenHeight; ++i)
        frame.pixels.push_back(std::uint8_t(i * 7 + i / 320));
    for (std::size_t i = 0; i < 256; ++i)
        frame.palette[i] = std::uint32_t(i * 0x010305u) & 0xFFFFFFu;
    for (const Size& size : {Sizes[0], Sizes[3], Size{1002, 754}}) {
        const auto once = draw(frame, size);
        EXPECT_EQ(draw(frame, size), once);
        // One look drawing a text frame first, then this one.
        VgaLook look(size.width, size.height);
        std::vector<std::uint32_t> out(once.size());
        look.draw(flatFrame(TextPixelWidth, TextPixelHeight, 0xFFFFFF), reinterpret_cast<std::uint8_t*>(out.data()),
                  size.width * 4);
        look.draw(frame, reinterpret_cast<std::uint8_t*>(out.data()), size.width * 4);
        EXPECT_EQ(out, once) << size.width << "x" << size.height;
    }
}

// A picture of every colour in every row, and runs of one colour; the
// palette's channels all different.
IndexedFrame mixedFrame(int width, int height)
{
    IndexedFrame f{width, height, {}, {}};
    for (int i = 0; i < width * height; ++i)
        f.pixels.push_back(std::uint8_t(i / width % 3 == 0 ? i * 7 + i / width : (i % width) / 13 * 11));
    for (std::size_t i = 0; i < 256; ++i)
        f.palette[i] = std::uint32_t(i * 0x2B1D07u) & 0xFFFFFFu;
    return f;
}

TEST(VgaLook, IntoPlanesAsThroughRgb)
{
    const IndexedFrame frames[] = {mixedFrame(ScreenWidth, ScreenHeight), mixedFrame(TextPixelWidth, TextPixelHeight)};
    for (const Size& size : {Sizes[0], Sizes[1], Sizes[3], Sizes[5], Size{1002, 754}, Size{320, 200}}) {
        VgaLook look(size.width, size.height);
        for (const IndexedFrame& frame : frames) {
            const std::size_t area = std::size_t(size.width) * std::size_t(size.height);
            std::vector<std::uint8_t> expected(area * 3 / 2), actual(expected.size(), 0xAA);
            auto planesOf = [&](std::vector<std::uint8_t>& v) {
                return YuvPlanes{{v.data(), v.data() + area, v.data() + area * 5 / 4},
                                 {size.width, size.width / 2, size.width / 2}};
            };
            const auto rgb = draw(frame, size);
            rgbToYuv420(reinterpret_cast<const std::uint8_t*>(rgb.data()), size.width * 4, size.width, size.height,
                        planesOf(expected));
            look.draw(frame, lookPlanes(planesOf(actual)));
            EXPECT_TRUE(actual == expected) << size.width << "x" << size.height << " from " << frame.width;
        }
    }
}

// Rows drawn from source rows that repeat ones above are copies of what was
// drawn for those: the same as drawing the frame with every row different.
// The rows are told apart by their first dot, so the columns away from it
// must agree.
TEST(VgaLook, RepeatedSourceRowsDrawAsDistinctOnes)
{
    IndexedFrame repeated{ScreenWidth, ScreenHeight, {}, {}};
    for (int i = 0; i < ScreenWidth * ScreenHeight; ++i)
        repeated.pixels.push_back(std::uint8_t(i / ScreenWidth / 7 * 5 + i % ScreenWidth / 3));
    for (std::size_t i = 0; i < 256; ++i)
        repeated.palette[i] = std::uint32_t(i * 0x2B1D07u) & 0xFFFFFFu;
    IndexedFrame distinct = repeated;
    for (int row = 0; row < ScreenHeight; ++row)
        distinct.pixels[std::size_t(row * ScreenWidth)] = std::uint8_t(row);
    for (const Size& size : {Sizes[0], Sizes[1], Sizes[2]}) {
        const auto a = draw(repeated, size), b = draw(distinct, size);
        const int first = 2 * (size.width / ScreenWidth + 2); // past the first dot's columns, in pairs
        VgaLook look(size.width, size.height);
        const std::size_t area = std::size_t(size.width) * std::size_t(size.height);
        std::vector<std::uint8_t> pa(area * 3 / 2), pb(pa.size());
        auto planesOf = [&](std::vector<std::uint8_t>& v) {
            return lookPlanes({{v.data(), v.data() + area, v.data() + area * 5 / 4},
                               {size.width, size.width / 2, size.width / 2}});
        };
        look.draw(repeated, planesOf(pa));
        look.draw(distinct, planesOf(pb));
        int differ = 0;
        for (int y = 0; y < size.height; ++y)
            for (int x = first; x < size.width; ++x) {
                const std::size_t at = std::size_t(y) * std::size_t(size.width) + std::size_t(x);
                const std::size_t chroma = area + std::size_t(y / 2) * std::size_t(size.width / 2) + std::size_t(x / 2);
                differ += a[at] != b[at] || pa[at] != pb[at] || pa[chroma] != pb[chroma] ||
                          pa[chroma + area / 4] != pb[chroma + area / 4];
            }
        EXPECT_EQ(differ, 0) << size.width << "x" << size.height;
    }
}

TEST(VgaLook, FlatColoursKeepTheirMeanLightAtEverySize)
{
    const std::uint32_t colours[] = {0xFFFFFF, 0x808080, 0xFF0000, 0x0000AA, 0x55FF55, 0x202020, 0x000000, 0xFCA800};
    for (const Size& size : Sizes)
        for (const auto& [w, h] : {std::pair{ScreenWidth, ScreenHeight}, std::pair{TextPixelWidth, TextPixelHeight}})
            for (std::uint32_t colour : colours) {
                const auto out = draw(flatFrame(w, h, colour), size);
                char what[80];
                for (int c = 0; c < 3; ++c) {
                    std::snprintf(what, sizeof what, "%dx%d from %d wide, colour %06X, channel %d", size.width,
                                  size.height, w, colour, c);
                    expectSameLight(meanLight(out, size.width, 0, 0, size.width, size.height, c), light(colour, c),
                                    what);
                }
            }
}

TEST(VgaLook, FlatPatchesOfTheShowKeepTheirMeanLight)
{
    // The title picture, a plasma panel, the marquee and the closing
    // picture, as the capture writes them.
    const fs::path dir = testing::makeTempDir("vga_look_show");
    std::string command = "'";
    command += (testing::binDir() / "retrace-capture").string();
    command += "' --data '";
    command += testing::binDir().string();
    command += "' --frames '";
    command += dir.string();
    command += "' --from 250 --to 7300 --hold 0 > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    int patches = 0;
    for (const char* name : {"frame-000250.png", "frame-003850.png", "frame-005850.png", "frame-007300.png"}) {
        const testing::Png png = testing::readPng(dir / name);
        ASSERT_EQ(png.width, ScreenWidth) << name;
        IndexedFrame frame{png.width, png.height, png.pixels, {}};
        for (std::size_t i = 0; i < 256; ++i)
            frame.palette[i] = std::uint32_t(png.palette[3 * i]) << 16 | std::uint32_t(png.palette[3 * i + 1]) << 8 |
                               png.palette[3 * i + 2];
        for (const Size& size : {Sizes[0], Sizes[2]}) {
            const auto out = draw(frame, size);
            // Every 8 x 8 block of one colour; its inner 6 x 6 dots measured.
            for (int by = 0; by + 8 <= ScreenHeight; by += 8)
                for (int bx = 0; bx + 8 <= ScreenWidth; bx += 8) {
                    const std::uint8_t index = frame.pixels[std::size_t(by * ScreenWidth + bx)];
                    bool flat = true;
                    for (int y = by; y < by + 8 && flat; ++y)
                        for (int x = bx; x < bx + 8 && flat; ++x)
                            flat = frame.pixels[std::size_t(y * ScreenWidth + x)] == index;
                    if (!flat)
                        continue;
                    ++patches;
                    const int x0 = (bx + 1) * size.width / ScreenWidth, x1 = (bx + 7) * size.width / ScreenWidth;
                    const int y0 = (by + 1) * size.height / ScreenHeight, y1 = (by + 7) * size.height / ScreenHeight;
                    char what[80];
                    std::snprintf(what, sizeof what, "%s at %dx%d, block %d,%d", name, size.width, size.height, bx, by);
                    for (int c = 0; c < 3; ++c)
                        expectSameLight(meanLight(out, size.width, x0, y0, x1, y1, c), light(frame.palette[index], c),
                                        what);
                }
        }
    }
    EXPECT_GT(patches, 100);
}

// The mean light of each output row of a flat mid grey, the grille averaged out.
std::vector<double> rowLights(Size size, int sourceWidth, int sourceHeight)
{
    const auto out = draw(flatFrame(sourceWidth, sourceHeight, 0x808080), size);
    std::vector<double> rows;
    for (int y = 0; y < size.height; ++y)
        rows.push_back(meanLight(out, size.width, 0, y, size.width - size.width % 3, y + 1, 1));
    return rows;
}

TEST(VgaLook, ScanLinesAreEvenAtEverySize)
{
    for (const Size& size : Sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const VgaLookStrengths s = vgaLookStrengths(size.width, size.height);
        const std::vector<double> rows = rowLights(size, ScreenWidth, ScreenHeight);
        // The brightest row of each beam line: the same in every line, within 8 %.
        std::vector<double> peaks(VgaBeamLines, 0), troughs(VgaBeamLines, 1);
        for (int y = 0; y < size.height; ++y) {
            const int line = int((y + 0.5) * VgaBeamLines / size.height);
            peaks[std::size_t(line)] = std::max(peaks[std::size_t(line)], rows[std::size_t(y)]);
            troughs[std::size_t(line)] = std::min(troughs[std::size_t(line)], rows[std::size_t(y)]);
        }
        const auto [low, high] = std::minmax_element(peaks.begin(), peaks.end());
        EXPECT_LE((*high - *low) / *high, 0.08);
        // No slow bands: each tenth of the picture has the same light within 1 %.
        std::vector<double> tenths(10, 0);
        for (int y = 0; y < size.height; ++y)
            tenths[std::size_t(y * 10 / size.height)] += rows[std::size_t(y)] * 10 / size.height;
        const auto [dim, bright] = std::minmax_element(tenths.begin(), tenths.end());
        EXPECT_LE((*bright - *dim) / *bright, 0.01);
        // The gaps are there where the rows allow them, and gone where they do not.
        const double contrast = (peaks[200] - troughs[200]) / peaks[200];
        if (s.rowsPerLine >= 2.5) {
            EXPECT_GT(contrast, 0.2);
        }
        if (s.rowsPerLine <= 1.5) {
            EXPECT_EQ(s.scanlineDepth, 0);
        }
    }
}

TEST(VgaLook, TextModeShowsItsFourHundredLinesAndGraphicsEachLineTwice)
{
    // Source rows alternately white and black: 3 output rows a beam line.
    const Size size{1600, 1200};
    for (const auto& [w, h] : {std::pair{TextPixelWidth, TextPixelHeight}, std::pair{ScreenWidth, ScreenHeight}}) {
        IndexedFrame frame = flatFrame(w, h, 0);
        frame.palette[1] = 0xFFFFFF;
        for (int y = 0; y < h; y += 2)
            std::fill_n(frame.pixels.begin() + y * w, w, std::uint8_t(1));
        const auto out = draw(frame, size);
        const int linesPerRow = VgaBeamLines / h;
        for (int line = 0; line < VgaBeamLines; ++line) {
            const bool white = (line / linesPerRow) % 2 == 0;
            const double centre = meanLight(out, size.width, 0, 3 * line + 1, 1599, 3 * line + 2, 1);
            if (white)
                EXPECT_GT(centre, 0.9) << w << " wide, line " << line;
            else
                EXPECT_LT(centre, 0.1) << w << " wide, line " << line;
        }
    }
}

TEST(VgaLook, WhereRowsAreFewTheLookIsFlatAndExact)
{
    // At 400 rows and fewer there is no room for gaps or stripes: every
    // colour comes back as it is.
    for (const Size& size : {Size{720, 400}, Size{320, 200}}) {
        const VgaLookStrengths s = vgaLookStrengths(size.width, size.height);
        EXPECT_EQ(s.scanlineDepth, 0);
        EXPECT_EQ(s.maskStrength, 0);
        for (std::uint32_t colour : {0x010203u, 0x7F8081u, 0xFEFDFCu})
            for (std::uint32_t pixel : draw(flatFrame(TextPixelWidth, TextPixelHeight, colour), size))
                ASSERT_EQ(pixel, colour);
    }
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(linear16ToSrgb(srgbToLinear16(std::uint8_t(code))), code);
}

} // namespace
} // namespace retrace
