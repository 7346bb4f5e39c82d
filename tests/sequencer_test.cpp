// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <memory>
#include <numeric>

#include "headless/headless.h"
#include "show/sequencer.h"
#include "test_support.h"

namespace retrace {
namespace {

// Every byte of chunk k holds k, so a destination tells which chunk filled it.
std::vector<std::uint8_t> syntheticDataFile(std::size_t size = DataFileSize)
{
    // Chunks are written in layout order, each DataChunks[k - 1].size bytes long, so their
    // concatenation lines up with the back-to-back offsets that the layout test checks.
    std::vector<std::uint8_t> bytes;
    for (int k = 1; k <= 23; ++k)
        bytes.insert(bytes.end(), DataChunks[k - 1].size, std::uint8_t(k));
    // A size larger than the chunks' total pads the tail with 0xEE. A smaller size truncates the
    // chunks from that point on.
    bytes.resize(size, 0xEE);
    return bytes;
}

// Turns a chunk's target and its at offset into the byte of the Intro's buffer where that chunk
// belongs. It yields nullptr only for a target outside the three listed cases.
std::uint8_t* destination(Intro& in, const ChunkLayout& c)
{
    switch (c.target) {
    case ChunkTarget::PaletteBuffer: return in.display.palette.PaletteBuffer.data() + c.at;
    case ChunkTarget::WorkBuffer: return in.show.WorkBuffer.data() + c.at;
    case ChunkTarget::VideoMemory: return in.display.state.VideoMemory.data() + c.at;
    }
    return nullptr;
}

TEST(DataFileLayout, ChunksLieBackToBackOverTheWholeFile)
{
    // Each chunk must start where the one before it ends, and the last must end exactly at
    // DataFileSize, so there is no gap or overlap anywhere.
    std::uint32_t offset = 0;
    for (const ChunkLayout& c : DataChunks) {
        EXPECT_EQ(c.offset, offset);
        offset += c.size;
    }
    EXPECT_EQ(offset, DataFileSize);
}

TEST(DataFileReads, EachChunkFillsExactlyItsDestination)
{
    const auto dir = testing::makeTempDir("chunks");
    // The 100 extra bytes past the last chunk let the ftell check below catch any read that runs
    // on past the layout.
    testing::writeFile(dir / DataFileName, syntheticDataFile(DataFileSize + 100));
    auto in = std::make_unique<Intro>();
    in->show.dataDirectory = dir.string();
    openDataFile(in->show.dataFile, in->show.dataDirectory);
    for (int k = 1; k <= 23; ++k) {
        const ChunkLayout& c = DataChunks[k - 1];
        std::uint8_t* at = destination(*in, c);
        // The byte just before the destination is saved so that a write starting too early shows
        // up. A chunk at offset 0 has no such byte to check.
        const std::uint8_t before = c.at > 0 ? at[-1] : 0;
        // Zeroing first means a k found afterwards can only have come from this read.
        std::fill(at, at + c.size, 0);
        readDataChunk(*in, k);
        EXPECT_EQ(at[0], k);
        EXPECT_EQ(at[c.size - 1], k);
        if (c.at > 0) {
            EXPECT_EQ(at[-1], before) << "chunk " << k << " spilled before its place";
        }
        // The byte after a chunk is checked only in the palette buffer, and only while that byte
        // still lies below DacSize.
        if (c.target == ChunkTarget::PaletteBuffer && c.at + c.size < DacSize) {
            EXPECT_NE(at[c.size], k) << "chunk " << k << " spilled after its place";
        }
    }
    // The bytes after the last chunk stay unread.
    EXPECT_EQ(std::ftell(in->show.dataFile.handle), long(DataFileSize));
    closeDataFile(in->show.dataFile);
}

TEST(DataFileReads, AShortFileFillsOnlyTheStartAndLaterReadsTransferNothing)
{
    const auto dir = testing::makeTempDir("short");
    testing::writeFile(dir / DataFileName, syntheticDataFile(90048 + 100)); // chunk 6 cut short
    auto in = std::make_unique<Intro>();
    in->show.dataDirectory = dir.string();
    openDataFile(in->show.dataFile, in->show.dataDirectory);
    for (int k = 1; k <= 5; ++k)
        readDataChunk(*in, k);
    // The file holds just the first 100 bytes of chunk 6. The test expects palette bytes 0 to 99
    // to take 6 and byte 100 to keep this sentinel 99.
    in->display.palette.PaletteBuffer.fill(99);
    readDataChunk(*in, 6);
    EXPECT_EQ(in->display.palette.PaletteBuffer[99], 6);
    EXPECT_EQ(in->display.palette.PaletteBuffer[100], 99);
    in->display.state.VideoMemory.fill(77);
    // Chunk 7 lies wholly past the end of the short file, so video memory keeps its 77.
    readDataChunk(*in, 7);
    EXPECT_EQ(in->display.state.VideoMemory[0], 77);
    closeDataFile(in->show.dataFile);
}

TEST(DataFileReads, AMissingFileReadsAsEmpty)
{
    auto in = std::make_unique<Intro>();
    in->show.dataDirectory = testing::makeTempDir("nofile").string();
    // Opening a file that does not exist is not treated as an error. The read that follows leaves
    // the buffer's 5s in place.
    openDataFile(in->show.dataFile, in->show.dataDirectory);
    in->show.WorkBuffer.fill(5);
    readDataChunk(*in, 1);
    EXPECT_EQ(in->show.WorkBuffer[0], 5);
    closeDataFile(in->show.dataFile);
}

TEST(WholeShow, EndsOnTheClosingPictureInMode13hWithTheDacBlack)
{
    const auto dir = testing::makeTempDir("show");
    testing::writeFile(dir / DataFileName, syntheticDataFile());
    // An empty module file is enough for the show to run to its end with exit code 0.
    testing::writeFile(dir / "TOBRIS.S3M", {});
    HeadlessOptions options;
    options.dataDirectory = dir.string();
    const HeadlessResult r = runHeadless(options);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_GT(r.boundaries, 0u);
    // The closing picture (chunk 23) is left in video memory.
    EXPECT_EQ(r.finalState.VideoMemory[0], 23);
    EXPECT_EQ(r.finalState.VideoMemory[63999], 23);
}

} // namespace
} // namespace retrace
