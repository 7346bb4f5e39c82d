// SPDX-License-Identifier: GPL-2.0-or-later
#include "headless/png_writer.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include "headless/output_file.h"

namespace retrace {

namespace {

// Writes the rows of one PNG; `row(y, buffer)` fills scan line y.
template <typename FillRow>
bool writePng(const std::filesystem::path& path, int width, int height, int colourType, const png_color* palette,
              std::size_t rowBytes, FillRow row)
{
    // Every early return leaves the file to be closed by OutputFile's destructor.
    OutputFile file(path);
    if (!file.ok())
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> line(rowBytes);
    // On a libpng error, control comes back here through longjmp, the libpng structs are freed and
    // false is returned.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, file.stream());
    // Fast deflate: frames are written by the thousand and stay lossless anyway.
    png_set_compression_level(png, 3);
    // Palette images are written unfiltered and RGB images with the Sub filter.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, colourType == PNG_COLOR_TYPE_PALETTE ? PNG_FILTER_NONE : PNG_FILTER_SUB);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The palette always has 256 entries, whatever indices the picture uses.
    if (palette)
        png_set_PLTE(png, info, palette, 256);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        row(y, line.data());
        png_write_row(png, line.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // close() reports any bytes libpng left buffered that could not be written out.
    return file.close();
}

} // namespace

bool writeRgbPng(const std::filesystem::path& path, int width, int height, const std::uint32_t* rgb)
{
    return writePng(path, width, height, PNG_COLOR_TYPE_RGB, nullptr, std::size_t(width) * 3,
                    [&](int y, png_byte* out) {
                        const std::uint32_t* in = rgb + std::size_t(y) * std::size_t(width);
                        for (int x = 0; x < width; ++x) {
                            // The alpha byte is dropped. For example, 0xFF336699 becomes the bytes
                            // 0x33, 0x66, 0x99.
                            out[3 * x] = png_byte(in[x] >> 16);
                            out[3 * x + 1] = png_byte(in[x] >> 8);
                            out[3 * x + 2] = png_byte(in[x]);
                        }
                    });
}

bool writeIndexedPng(const std::filesystem::path& path, int width, int height, const std::uint8_t* indices,
                     const std::uint8_t* palette)
{
    std::array<png_color, 256> colours{};
    // palette holds 3 bytes per entry, R, G and B, so it must hold 768 bytes.
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
    return writePng(path, width, height, PNG_COLOR_TYPE_PALETTE, colours.data(), std::size_t(width),
                    [&](int y, png_byte* out) {
                        std::copy_n(indices + std::size_t(y) * std::size_t(width), width, out);
                    });
}

std::string frameFileName(std::uint64_t boundary)
{
    char name[40];
    // %06llu pads to at least six digits: boundary 42 gives frame-000042.png and boundary 1234567
    // gives frame-1234567.png. 40 bytes leave room for the longest 64-bit number.
    std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(boundary));
    return name;
}

bool writeFramePng(const std::filesystem::path& path, const DisplayState& shown, std::uint64_t boundary,
                   FrameImage& image, std::vector<std::uint8_t>& indices)
{
    // Text mode is rendered to RGB. The graphics modes are written as indices with the palette of
    // this boundary.
    if (shown.mode == DisplayMode::TextMode3) {
        presentFrame(shown, boundary, image);
        return writeRgbPng(path, image.width, image.height, image.pixels.data());
    }
    presentIndexed(shown, indices);
    std::array<std::uint8_t, DacSize> palette{};
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = dacToIntensity(shown.DacPalette[i] & 63);
    return writeIndexedPng(path, ScreenWidth, ScreenHeight, indices.data(), palette.data());
}

void PngFrameWriter::onFrameBoundary(std::uint64_t boundary, const DisplayState& shown)
{
    // After the first failure nothing more is written. A last_ of 0 sets no upper bound.
    if (boundary < first_ || (last_ != 0 && boundary > last_) || failed())
        return;
    const std::filesystem::path path = directory_ / frameFileName(boundary);
    bool ok;
    // With the VGA look, every mode goes through the indexed frame and is drawn as RGB, with rows
    // of width * 4 bytes.
    if (look_) {
        presentIndexedFrame(shown, boundary, indexed_);
        look_->draw(indexed_, reinterpret_cast<std::uint8_t*>(lookPixels_.data()),
                    std::ptrdiff_t(look_->width()) * 4);
        ok = writeRgbPng(path, look_->width(), look_->height(), lookPixels_.data());
    } else {
        ok = writeFramePng(path, shown, boundary, image_, indices_);
    }
    if (!ok)
        error_ = path.string();
    else
        ++written_;
}

} // namespace retrace
