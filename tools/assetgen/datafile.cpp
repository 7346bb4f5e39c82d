// SPDX-License-Identifier: GPL-2.0-or-later
// Putting the chunks together in the order the show reads them.
#include <stdexcept>

#include "assets.h"
#include "show/data_file.h"
#include "show/sequencer.h"

namespace assetgen {

// The logo is built from the flash palette, so the flash picture must be made before it.
ShowData makeShowData(const Fonts& fonts)
{
    ShowData data;
    data.font = fonts.text8x16;
    data.flash = makeFlashPicture();
    data.logo = makePlasmaLogo(data.flash.palette);
    data.cycle = makeCyclePicture();
    data.starfield = makeStarfieldPalette();
    data.bands = makeBandsPalette();
    data.panels = makePanelPalettes();
    data.marquee = makeMarqueePalette();
    data.marqueePages = makeMarqueePages(fonts);
    data.block = makeBlockPicture();
    data.closing = makeClosingPicture(fonts);
    return data;
}

// Appends chunks 1..23 in order; each must start exactly where the table in retrace::DataChunks
// says and have its size there, otherwise a logic_error names the 1-based chunk.
std::vector<std::uint8_t> assembleDataFile(const ShowData& data)
{
    std::vector<std::uint8_t> file;
    int chunk = 0;
    // Appends one chunk and checks it against the sequencer's table.
    auto put = [&](const std::uint8_t* bytes, std::size_t size) {
        // The counter is the 0-based table index, advanced only after a chunk is appended, so
        // chunks must be contiguous in table order.
        const retrace::ChunkLayout& layout = retrace::DataChunks[chunk];
        if (file.size() != layout.offset || size != layout.size)
            throw std::logic_error("chunk " + std::to_string(chunk + 1) + " does not match the data file's layout");
        file.insert(file.end(), bytes, bytes + size);
        ++chunk;
    };
    auto picture = [&](const Picture& p) { put(p.pixels.data(), p.pixels.size()); };

    put(data.font.data(), data.font.size());                          // 1
    put(data.flash.palette.bytes.data(), 768);                        // 2
    picture(data.flash.picture);                                      // 3
    // Skipping 384 bytes drops entries 0..127 (3 bytes each) and keeps only entries 128..255.
    put(data.logo.colours.bytes.data() + 384, 384);                   // 4
    picture(data.logo.picture);                                       // 5
    put(data.cycle.palette.bytes.data(), 768);                        // 6
    picture(data.cycle.picture);                                      // 7
    // Entries 0..5 only: 6 entries of 3 bytes.
    put(data.starfield.bytes.data(), 18);                             // 8
    put(data.bands.bytes.data(), 384);                                // 9
    // Each panel, like the logo, contributes only its entries 128..255.
    for (const Palette& panel : data.panels)                          // 10..14
        put(panel.bytes.data() + 384, 384);
    put(data.marquee.bytes.data(), 768);                              // 15
    for (const Picture& page : data.marqueePages)                     // 16..19
        picture(page);
    put(data.block.palette.bytes.data(), 768);                        // 20
    picture(data.block.picture);                                      // 21
    put(data.closing.palette.bytes.data(), 768);                      // 22
    picture(data.closing.picture);                                    // 23
    // Checks both that all 23 chunks were written and that the total matches the expected file
    // size.
    if (chunk != 23 || file.size() != retrace::DataFileSize)
        throw std::logic_error("the data file is not 237,682 bytes");
    return file;
}

} // namespace assetgen
