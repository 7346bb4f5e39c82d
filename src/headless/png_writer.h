// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One PNG file a frame boundary: the graphics modes as 320 x 200 pictures with
// an 8-bit palette (the DAC of that boundary), the text mode as 720 x 400 RGB.
// Nothing but the picture goes into a file (no time, no software name), so the
// same run gives the same bytes.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "display/frame_clock.h"
#include "display/presenter.h"
#include "display/vga_look.h"

namespace retrace {

// `rgb` holds width * height 0xAARRGGBB pixels. False when the file cannot be written.
bool writeRgbPng(const std::filesystem::path& path, int width, int height, const std::uint32_t* rgb);
// `indices` holds width * height colour indices into `palette` (256 entries of 8-bit R, G, B).
bool writeIndexedPng(const std::filesystem::path& path, int width, int height, const std::uint8_t* indices,
                     const std::uint8_t* palette);

// Writes the picture of `shown` at `boundary` as --frames does. `image` and
// `indices` are room to work in, kept between calls.
bool writeFramePng(const std::filesystem::path& path, const DisplayState& shown, std::uint64_t boundary,
                   FrameImage& image, std::vector<std::uint8_t>& indices);

// frame-000001.png for boundary 1.
std::string frameFileName(std::uint64_t boundary);

class PngFrameWriter final : public FrameSink {
public:
    // Boundaries `first` to `last` (0: to the end of the run) go into `directory`.
    PngFrameWriter(std::filesystem::path directory, std::uint64_t first, std::uint64_t last)
        : directory_(std::move(directory)), first_(first), last_(last)
    {}

    // Every frame drawn as on a VGA monitor, RGB at this size.
    void useVgaLook(int width, int height)
    {
        look_ = std::make_unique<VgaLook>(width, height);
        lookPixels_.resize(std::size_t(width) * std::size_t(height));
    }

    void onFrameBoundary(std::uint64_t boundary, const DisplayState& shown) override;

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; } // the first file that could not be written
    std::uint64_t written() const { return written_; }

private:
    std::filesystem::path directory_;
    std::uint64_t first_;
    std::uint64_t last_;
    std::string error_;
    std::uint64_t written_ = 0;
    std::vector<std::uint8_t> indices_;
    FrameImage image_;
    std::unique_ptr<VgaLook> look_;
    IndexedFrame indexed_;
    std::vector<std::uint32_t> lookPixels_;
};

} // namespace retrace
