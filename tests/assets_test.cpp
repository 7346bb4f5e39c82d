// SPDX-License-Identifier: GPL-2.0-or-later
// The generated show data (KUVENDA.DAT, written by tools/assetgen beside the
// programs) and the two images built into the program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include "shell/end_screen.h"
#include "show/data_file.h"
#include "show/sequencer.h"
#include "show/sprite_image.h"
#include "test_support.h"

namespace retrace {
namespace {

using testing::binDir;

// The data file is read once for the whole suite into the static `file`. chunk(k) looks up its
// offset in DataChunks[k - 1].
class GeneratedData : public ::testing::Test {
protected:
    static void SetUpTestSuite() { file = testing::readBytes(binDir() / DataFileName); }
    // Chunk k (1..23) of the file.
    static const std::uint8_t* chunk(int k) { return file.data() + DataChunks[k - 1].offset; }
    static inline std::vector<std::uint8_t> file;
};

TEST_F(GeneratedData, HasTheSizeOfTheDataFile)
{
    // The chunks' layout within it is checked with the sequencer's reads.
    EXPECT_EQ(file.size(), DataFileSize);
}

TEST_F(GeneratedData, FontIsTheTextModesOwn)
{
    // The size is asserted first so that the chunk offsets cannot point past the end of a short
    // file.
    ASSERT_EQ(file.size(), DataFileSize);
    EXPECT_TRUE(std::equal(StandardTextFont.begin(), StandardTextFont.end(), chunk(1)));
}

TEST_F(GeneratedData, PalettesAreSixBit)
{
    ASSERT_EQ(file.size(), DataFileSize);
    // Each byte of these chunks must be at most 63, the six-bit DAC range.
    for (int k : {2, 4, 6, 8, 9, 10, 11, 12, 13, 14, 15, 20, 22})
        for (std::uint32_t i = 0; i < DataChunks[k - 1].size; ++i)
            ASSERT_LE(chunk(k)[i], 63) << "chunk " << k << " byte " << i;
}

TEST_F(GeneratedData, PlasmaColoursRunSmoothlyRoundTheirRing)
{
    ASSERT_EQ(file.size(), DataFileSize);
    // Neighbouring entries may differ by at most 4 in each component. For i = 127 the index wraps
    // to 0, closing the ring.
    for (int k : {4, 10, 11, 12, 13, 14})
        for (int i = 0; i < 128; ++i) // entry 128 + i against the next, 255 against 128
            for (int c = 0; c < 3; ++c)
                ASSERT_LE(std::abs(chunk(k)[3 * i + c] - chunk(k)[3 * ((i + 1) % 128) + c]), 4)
                    << "chunk " << k << " entry " << 128 + i;
}

TEST_F(GeneratedData, MarqueeLampsStartUnlitAndPagesRunInAndOut)
{
    ASSERT_EQ(file.size(), DataFileSize);
    // Entries 1..200 of chunk 15 each have all three components at 18.
    for (int i = 1; i <= 200; ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(chunk(15)[3 * i + c], 18) << "entry " << i;
    // Chunks 16..19 are pages 1..4, each 8 rows of 320 bytes. Columns 0..23 and 296..319 must be
    // zero, and more than 200 bytes must be non-zero.
    for (int k = 16; k <= 19; ++k) {
        int lit = 0;
        for (int row = 0; row < 8; ++row)
            for (int column = 0; column < 320; ++column) {
                const bool on = chunk(k)[320 * row + column] != 0;
                lit += on;
                if (column < 24 || column >= 296) {
                    EXPECT_FALSE(on) << "page " << k - 15 << " row " << row << " column " << column;
                }
            }
        EXPECT_GT(lit, 200) << "page " << k - 15;
    }
}

TEST_F(GeneratedData, LogoKeepsItsOwnColoursOutsideThePlasma)
{
    ASSERT_EQ(file.size(), DataFileSize);
    int letters = 0;
    // Rows 0..64 of chunk 5 are checked. Inside rows 0..63 and columns 30..318, non-zero bytes are
    // counted as letters and must exceed 5000. Every byte outside that region must be below 128.
    for (int row = 0; row < 65; ++row)
        for (int column = 0; column < 320; ++column) {
            const std::uint8_t p = chunk(5)[320 * row + column];
            const bool plasma = row < 64 && column >= 30 && column <= 318;
            if (plasma) {
                letters += p != 0;
            } else {
                EXPECT_LT(p, 128) << "row " << row << " column " << column; // shows a flash picture colour
            }
        }
    EXPECT_GT(letters, 5000);
}

TEST(AssetGenerator, WritesTheSameBytesEveryRun)
{
    // Two fresh runs write into separate temporary directories. Their files are compared with each
    // other and with the build's file. A failed ASSERT returns before the directories are removed.
    const auto first = testing::makeTempDir("assets-a");
    const auto second = testing::makeTempDir("assets-b");
    ASSERT_EQ(testing::runProgram("assetgen", {first.string()}, first).exitCode, 0);
    ASSERT_EQ(testing::runProgram("assetgen", {second.string()}, second).exitCode, 0);
    const auto a = testing::readBytes(first / DataFileName), b = testing::readBytes(second / DataFileName);
    EXPECT_EQ(a.size(), DataFileSize);
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a == testing::readBytes(binDir() / DataFileName)) << "the build's file differs from a fresh run";
    std::filesystem::remove_all(first);
    std::filesystem::remove_all(second);
}

TEST(EndScreenImage, HasItsLabelColoursAndBlankPromptRows)
{
    // The header must be printable ASCII, 0x20..0x7E.
    for (int i = 0; i < EndScreenHeaderSize; ++i) {
        EXPECT_GE(EndScreenImage[i], 0x20);
        EXPECT_LE(EndScreenImage[i], 0x7E);
    }
    const std::uint8_t* cells = EndScreenImage.data() + EndScreenHeaderSize;
    // The cells are character/attribute byte pairs, 80 per row. Rows 23 and 24 (cells 1840..1999)
    // must each hold a space with attribute 0x07.
    for (int cell = 23 * 80; cell < 25 * 80; ++cell) {
        EXPECT_EQ(cells[2 * cell], ' ');
        EXPECT_EQ(cells[2 * cell + 1], 0x07);
    }
    std::set<int> attributes, backgrounds;
    int blinking = 0;
    // Across all 2000 cells, bits 4..6 give the background and bit 7 blinking. The image must use
    // exactly 22 distinct attributes, 24 blinking cells, and backgrounds 0..5.
    for (int cell = 0; cell < 2000; ++cell) {
        const std::uint8_t a = cells[2 * cell + 1];
        attributes.insert(a);
        backgrounds.insert((a >> 4) & 7);
        blinking += (a & 0x80) != 0;
    }
    EXPECT_EQ(attributes.size(), 22u);
    EXPECT_EQ(blinking, 24);
    for (int bg : {0, 1, 2, 3, 4, 5})
        EXPECT_TRUE(backgrounds.count(bg)) << "background " << bg;
}

TEST(SpriteImage, IsColourSixOnZeroWithEmptyEdgeRows)
{
    int ink = 0;
    // Every pixel is 0 or 6. Row 0 and rows 95 onward are all 0, and more than 2000 pixels are
    // ink.
    for (int row = 0; row < SpriteSize; ++row)
        for (int column = 0; column < SpriteSize; ++column) {
            const std::uint8_t p = SpriteImage[std::size_t(row * SpriteSize + column)];
            ASSERT_TRUE(p == 0 || p == 6);
            if (row == 0 || row >= 95) {
                EXPECT_EQ(p, 0) << "row " << row;
            }
            ink += p == 6;
        }
    EXPECT_GT(ink, 2000);
}

} // namespace
} // namespace retrace
