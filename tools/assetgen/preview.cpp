// SPDX-License-Identifier: GPL-2.0-or-later
// PNG previews of every picture in its own palette, for looking at the art.
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "assets.h"
#include "display/presenter.h"
#include "headless/png_writer.h"
#include "shell/end_screen.h"
#include "show/sprite_image.h"

namespace assetgen {

namespace {

struct Image {
    int width, height;
    std::vector<std::uint32_t> pixels; // 0xAARRGGBB
    Image(int w, int h) : width(w), height(h), pixels(std::size_t(w) * h, 0xFF000000u) {}
    void put(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b)
    {
        pixels[std::size_t(y) * width + x] = 0xFF000000u | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | b;
    }
    void put6(int x, int y, const std::uint8_t* c) { put(x, y, to8(c[0]), to8(c[1]), to8(c[2])); }
    static std::uint8_t to8(int v) { return std::uint8_t((v * 255 + 31) / 63); }
};

void writePng(const std::filesystem::path& path, int width, int height, const std::uint32_t* pixels)
{
    if (!retrace::writeRgbPng(path, width, height, pixels))
        throw std::runtime_error("cannot write " + path.string());
}

void writePng(const std::filesystem::path& path, const Image& image)
{
    writePng(path, image.width, image.height, image.pixels.data());
}

// A 320 x 200 screen as a 4:3 monitor shows it, 640 x 480.
Image screen(const std::vector<std::uint8_t>& pixels, const Palette& palette)
{
    Image image(640, 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            image.put6(x, y, &palette.bytes[std::size_t(pixels[std::size_t(y * 200 / 480) * 320 + std::size_t(x / 2)]) * 3]);
    return image;
}

} // namespace

void writeIcons(const ShowData& data, const std::string& directory, const std::vector<int>& sizes)
{
    const std::filesystem::path dir(directory);
    std::filesystem::create_directories(dir);
    // The title picture as the monitor shows it; its middle square holds the
    // title, the sun and the spheres.
    const Image shown = screen(data.flash.picture.pixels, data.flash.palette);
    const int side = shown.height;
    const int left = (shown.width - side) / 2;
    for (const int size : sizes) {
        // Each icon pixel is the mean of the picture's pixels whose centres fall in it.
        Image icon(size, size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                int sum[3] = {0, 0, 0};
                int n = 0;
                for (int sy = y * side / size; sy < (y + 1) * side / size; ++sy)
                    for (int sx = x * side / size; sx < (x + 1) * side / size; ++sx, ++n) {
                        const std::uint32_t p = shown.pixels[std::size_t(sy) * std::size_t(shown.width) + std::size_t(left + sx)];
                        for (int c = 0; c < 3; ++c)
                            sum[c] += int(p >> (16 - 8 * c) & 0xFF);
                    }
                icon.put(x, y, std::uint8_t((sum[0] + n / 2) / n), std::uint8_t((sum[1] + n / 2) / n),
                         std::uint8_t((sum[2] + n / 2) / n));
            }
        writePng(dir / ("retrace-" + std::to_string(size) + ".png"), icon);
    }
}

void writePreviews(const ShowData& data, const std::string& directory)
{
    const std::filesystem::path dir(directory);
    std::filesystem::create_directories(dir);

    writePng(dir / "flash.png", screen(data.flash.picture.pixels, data.flash.palette));

    // The logo's screen: backdrop everywhere, the logo on rows 67..131, its
    // letters showing the plasma's first frame.
    std::vector<std::uint8_t> logoScreen(64000, 0);
    std::copy(data.logo.picture.pixels.begin(), data.logo.picture.pixels.end(), logoScreen.begin() + 21440);
    writePng(dir / "logo.png", screen(logoScreen, data.logo.colours));

    writePng(dir / "cycle.png", screen(data.cycle.picture.pixels, data.cycle.palette));
    // The same picture 60 rotations later, to see the flow.
    Palette turned = data.cycle.palette;
    for (int i = 1; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            turned.bytes[std::size_t(i) * 3 + std::size_t(c)] =
                data.cycle.palette.bytes[std::size_t(1 + (i - 1 + 60) % 255) * 3 + std::size_t(c)];
    writePng(dir / "cycle-turned.png", screen(data.cycle.picture.pixels, turned));

    // Block picture: 80 x 50 blocks of 4 x 4 pixels.
    std::vector<std::uint8_t> blocks(64000);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            blocks[std::size_t(y) * 320 + x] = data.block.picture.at(x / 4, y / 4);
    writePng(dir / "block.png", screen(blocks, data.block.palette));

    writePng(dir / "closing.png", screen(data.closing.picture.pixels, data.closing.palette));
    // With the pulsing entries dark, as at the bottom of a pulse.
    Palette dark = data.closing.palette;
    for (int i = 0; i < 39; ++i)
        dark.bytes[std::size_t(i)] = 0;
    writePng(dir / "closing-dark.png", screen(data.closing.picture.pixels, dark));

    // Marquee pages: every bit a lamp of 4 x 4 pixels, lit white or unlit grey.
    {
        Image image(320 * 4, 4 * (8 * 4 + 8));
        for (int k = 0; k < 4; ++k)
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 320; ++x) {
                    const bool lit = data.marqueePages[std::size_t(k)].at(x, y) != 0;
                    const std::uint8_t v = lit ? 255 : 70;
                    for (int j = 0; j < 3; ++j)
                        for (int i = 0; i < 3; ++i)
                            image.put(4 * x + i, k * 40 + 4 * y + j + 4, v, v, lit ? 200 : 70);
                }
        writePng(dir / "marquee.png", image);
    }

    // The sprite on its square (colour 5), as it is stamped, then alone.
    {
        Image image(2 * 4 * 100, 4 * 100);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) {
                const int sx = x % 100 - 1, sy = y - 1;
                std::uint8_t c = 0;
                if (sx >= 0 && sx < 98 && sy >= 0 && sy < 98)
                    c = retrace::SpriteImage[std::size_t(sy * 98 + sx)];
                if (c == 0 && x < 100 && sx >= 0 && sx < 98 && sy >= 0 && sy < 98)
                    c = 5;
                for (int j = 0; j < 4; ++j)
                    for (int i = 0; i < 4; ++i)
                        image.put6(4 * x + i, 4 * y + j, &data.bands.bytes[std::size_t(c) * 3]);
            }
        writePng(dir / "sprite.png", image);
    }

    // Plasma palettes: the logo's and the five panels', each as a static plasma.
    {
        Image image(320, 6 * 40);
        for (int k = 0; k < 6; ++k) {
            const Palette& p = k == 0 ? data.logo.colours : data.panels[std::size_t(k - 1)];
            for (int y = 0; y < 36; ++y)
                for (int x = 0; x < 320; ++x)
                    image.put6(x, k * 40 + y, &p.bytes[std::size_t(plasmaColour(x, y)) * 3]);
        }
        writePng(dir / "plasma-palettes.png", image);
    }

    // The small palettes: starfield 0..5 and bands 0..6, as swatches.
    {
        Image image(7 * 40, 80);
        for (int i = 0; i < 7; ++i)
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x) {
                    if (i < 6)
                        image.put6(i * 40 + x, y, &data.starfield.bytes[std::size_t(i) * 3]);
                    image.put6(i * 40 + x, 40 + y, &data.bands.bytes[std::size_t(i) * 3]);
                }
        writePng(dir / "small-palettes.png", image);
    }

    // The end screen as the presenter shows it in text mode.
    {
        retrace::DisplayState text{};
        retrace::showEndScreen(text);
        retrace::FrameImage image;
        retrace::presentFrame(text, 0, image);
        writePng(dir / "endscreen.png", image.width, image.height, image.pixels.data());
    }
}

} // namespace assetgen
