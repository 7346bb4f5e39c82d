// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <vector>

#include <sys/stat.h>

#include "headless/headless.h"
#include "headless/trace.h"
#include "music/s3m_layout.h"
#include "shell/data_location.h"
#include "shell/module_loader.h"
#include "shell/startup.h"
#include "test_support.h"

namespace retrace {
namespace {

using testing::makeTempDir;
using testing::runProgram;

// Returns the whole file as bytes; a file that cannot be opened gives an empty string, since
// streaming an unopened buffer inserts nothing.
std::string readAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One parameter set: what the processor and display checks report, and the exact console text the
// run must print.
struct CheckCase {
    bool processor;
    bool display;
    const char* expected;
};

class MachineCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(MachineCheck, FailedCheckPrintsItsMessageAndExits255)
{
    const CheckCase c = GetParam();
    char* text = nullptr;
    std::size_t size = 0;
    // open_memstream gathers everything the run prints; text and size are only settled once the
    // stream is flushed or closed, so they are read after fclose below.
    std::FILE* console = open_memstream(&text, &size);
    auto intro = std::make_unique<Intro>();
    MusicControl music;
    ModuleImage module;
    // The checks capture c by reference; c is declared before the run and so outlives it.
    const MachineChecks checks{[&] { return c.processor; }, [&] { return c.display; }};
    int code = -1;
    {
        // The run lives in its own block so it is destroyed before fclose closes the stream it
        // writes to; the exit code is copied out first.
        IntroRun run(*intro, music, module, checks, console, makeTempDir("checks").string());
        EXPECT_FALSE(run.advance()) << "a failed check ends the run before its first boundary";
        code = run.exitCode();
    }
    std::fclose(console);
    EXPECT_EQ(code, 255);
    EXPECT_EQ(std::string(text, size), c.expected);
    std::free(text);
}

// The processor check wins when both fail: the second case gets the processor message, not the
// display one.
INSTANTIATE_TEST_SUITE_P(Checks, MachineCheck,
                         ::testing::Values(CheckCase{false, true, "Sorry, but this stuff required a 386 or Better processor!\r\n"},
                                           CheckCase{false, false, "Sorry, but this stuff required a 386 or Better processor!\r\n"},
                                           CheckCase{true, false, "Sorry, but this stuff required a VGA monitor!\r\n"}));

TEST(DataLocation, EachFileComesFromTheFirstFolderThatHasIt)
{
    const auto current = makeTempDir("data_current");
    const auto installed = makeTempDir("data_installed");
    // TOBRIS.S3M sits in both folders with different contents and KUVENDA.DAT is a regular file
    // only in the second, so each lookup shows that the first folder holding a regular file is
    // chosen.
    testing::writeFile(current / "TOBRIS.S3M", {1});
    testing::writeFile(installed / "TOBRIS.S3M", {2});
    testing::writeFile(installed / "KUVENDA.DAT", {3});
    std::filesystem::create_directory(current / "KUVENDA.DAT"); // a folder of that name is no file
    const std::vector<std::filesystem::path> places{current, installed};
    EXPECT_EQ(findDataDirectory("TOBRIS.S3M", places), current.string());
    EXPECT_EQ(findDataDirectory("KUVENDA.DAT", places), installed.string());
    EXPECT_EQ(findDataDirectory("OTHER.S3M", places), "") << "nowhere: the current folder, where it fails";

    // The installed folder is share/retrace of the tree the program is in.
    const auto program = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(installedDataDirectory(), program.parent_path().parent_path() / "share" / "retrace");
    // The search order is the current folder first and the installed folder last.
    EXPECT_EQ(dataSearchPath(installed).back(), installed);
    EXPECT_EQ(dataSearchPath(installed).front(), std::filesystem::current_path());
}

TEST(ModuleLoad, MissingUnreadableOrSpecialModulePrintsTheFileMessageWithBelAtOnce)
{
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
    } cases[] = {
        {"missing", [](const std::filesystem::path&) {}},
        {"folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
        // Opening a FIFO for reading would wait for a writer that never comes.
        {"fifo", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"device", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }},
    };
    // Each case leaves something other than a readable file at TOBRIS.S3M; the 10-second limit
    // turns a hang into exit code -1 rather than a stuck test.
    for (const auto& c : cases) {
        const auto dir = makeTempDir(std::string("module-") + c.name);
        c.make(dir / "TOBRIS.S3M");
        const auto run = runProgram("retrace-capture", {"--trace", "t.trace"}, dir, {.seconds = 10});
        EXPECT_EQ(run.exitCode, 255) << c.name;
        EXPECT_EQ(run.out, "File loading error!\a") << c.name;
        // Standard error says whether the module was missing or refused.
        const char* said = std::string(c.name) == "missing" ? "TOBRIS.S3M was not found" : "could not be loaded";
        EXPECT_NE(run.err.find(said), std::string::npos) << c.name << ": " << run.err;
    }
}

TEST(ModuleLoad, ABlockTooLargeToAllocatePrintsTheMemoryMessage)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer ends the program on a failed allocation instead of failing it";
#else
    // A sparse module of the largest size the format allows (256.2 MiB): its
    // block cannot be had within 256 MiB of address space, whatever the
    // program's own libraries take.
    const auto dir = makeTempDir("memory");
    // Writing an empty file and then resizing it makes a sparse file: the comma operator writes
    // first and yields the path for resize_file.
    std::filesystem::resize_file((testing::writeFile(dir / "TOBRIS.S3M", {}), dir / "TOBRIS.S3M"), s3m::MaxModuleBytes);
    // RLIMIT_AS caps the child's address space at 256 MiB, below the block the module needs.
    const auto run = runProgram("retrace-capture", {"--trace", "t.trace"}, dir, {.seconds = 60, .addressSpaceBytes = 256ull << 20});
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(run.out, "Memory allocation error!\a");
#endif
}

TEST(ModuleLoad, AFileLargerThanTheFormatCanAddressIsRefusedUnread)
{
    // Sparse files: their size costs no disk. The largest module loads whole,
    // its size kept exactly; one byte more, or 4 GiB and more, is refused
    // before a byte is read, and no size is cut to 32 bits on the way.
    const auto dir = makeTempDir("huge");
    const auto path = dir / "TOBRIS.S3M";
    testing::writeFile(path, {});
    constexpr std::uint64_t FourGiB = std::uint64_t(4) << 30;
    // Truncated to 32 bits, FourGiB + 292'000 would read as 292'000 bytes and FourGiB + 16 as 16,
    // both small enough to load; refusing them shows the full 64-bit size is checked.
    const std::uint64_t refused[] = {s3m::MaxModuleBytes + 1, FourGiB + 292'000, FourGiB + 16};
    for (const std::uint64_t size : refused) {
        std::filesystem::resize_file(path, size);
        ModuleImage image;
        EXPECT_EQ(loadModule(path.string(), image), MemoryError) << size;
        // A refused load leaves the block unallocated.
        EXPECT_TRUE(image.block.empty()) << size;
    }
    std::filesystem::resize_file(path, s3m::MaxModuleBytes);
    {
        ModuleImage image;
        ASSERT_EQ(loadModule(path.string(), image), Loaded);
        EXPECT_EQ(image.fileSize, s3m::MaxModuleBytes);
        // The block is the size rounded down to a multiple of 16, plus 16.
        EXPECT_EQ(image.block.size(), s3m::MaxModuleBytes / 16 * 16 + 16);
    }

    // The program gives the memory message at once, as for a block too
    // large to have; it used to read 4 GiB first.
    std::filesystem::resize_file(path, FourGiB + 292'000);
    const auto run = runProgram("retrace-capture", {"--trace", "t.trace"}, dir, {.seconds = 10});
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(run.out, "Memory allocation error!\a");
    // Standard error names the full path of the refused module.
    EXPECT_NE(run.err.find((path.string() + " could not be loaded")), std::string::npos) << run.err;
}

// A file size and the block size loadModule must give for it.
struct SizeCase {
    std::size_t fileSize;
    std::size_t blockSize;
};

class ModuleBlock : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ModuleBlock, HoldsTheWholeFileInOneMoreParagraph)
{
    // Each block is the file rounded down to 16 bytes plus one more 16: 32767 gives 32752 + 16 =
    // 32768, and 65536, already a multiple, still gets 65552.
    const auto [fileSize, blockSize] = GetParam();
    const auto dir = makeTempDir("block");
    std::vector<std::uint8_t> bytes(fileSize);
    // The byte pattern changes with every byte and shifts every 512 bytes, so a copy out of place
    // or out of order does not match.
    for (std::size_t i = 0; i < fileSize; ++i)
        bytes[i] = std::uint8_t(i * 13 + (i >> 9));
    testing::writeFile(dir / "TOBRIS.S3M", bytes);
    ModuleImage image;
    ASSERT_EQ(loadModule((dir / "TOBRIS.S3M").string(), image), 0);
    EXPECT_EQ(image.block.size(), blockSize);
    EXPECT_EQ(image.fileSize, fileSize);
    // The file's bytes must open the block; the padding past them is not checked.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image.block.begin()));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ModuleBlock,
                         ::testing::Values(SizeCase{0, 16}, SizeCase{32, 48}, SizeCase{32767, 32768},
                                           SizeCase{65536, 65552}, SizeCase{1 << 20, (1 << 20) + 16}));

TEST(Trace, TinyRunWritesOneWellFormedLinePerBoundaryPlusTheExitAndRepeats)
{
    const auto dir = makeTempDir("trace");
    testing::writeFile(dir / "TOBRIS.S3M", {});
    // The second run names the same folder with --data; both traces must be identical, and with an
    // empty module both runs still exit 0.
    const auto a = runProgram("retrace-capture", {"--trace", "a.trace"}, dir);
    const auto b = runProgram("retrace-capture", {"--trace", "b.trace", "--data", dir.string()}, dir);
    ASSERT_EQ(a.exitCode, 0);
    ASSERT_EQ(b.exitCode, 0);
    const std::string trace = readAll(dir / "a.trace");
    EXPECT_EQ(trace, readAll(dir / "b.trace"));

    // Each line: boundary number, mode, a number, four 8-digit hex CRCs and four comma-separated
    // numbers.
    const std::regex line(R"((\d+) (text|13h|block) (\d+) [0-9a-f]{8} [0-9a-f]{8} [0-9a-f]{8} [0-9a-f]{8} \d+,\d+,\d+,\d+)");
    std::istringstream lines(trace);
    std::string l;
    std::uint64_t n = 0;
    std::smatch m;
    std::string firstMode;
    while (std::getline(lines, l)) {
        ASSERT_TRUE(std::regex_match(l, m, line)) << l;
        // Boundary numbers must run 1, 2, 3 and so on with no gap.
        EXPECT_EQ(std::stoull(m[1]), ++n);
        if (n == 1)
            firstMode = m[2];
    }
    EXPECT_EQ(firstMode, "text");

    HeadlessOptions options;
    options.dataDirectory = dir.string();
    // The headless run of the same folder counts the boundaries the trace should show.
    const HeadlessResult r = runHeadless(options);
    EXPECT_EQ(n, r.boundaries + 1); // every boundary, then the state at exit
}

TEST(Trace, LineCarriesTheCrcsOfTheState)
{
    auto d = std::make_unique<DisplayState>();
    // CRC-32 of 65,536 zero bytes, of 768 zero bytes, and the same for the others.
    EXPECT_EQ(traceLine(1, *d), "1 text 0 d7978eeb f5a0f415 3a8b93be c71c0011 0,0,13,14\n");
}

TEST(CaptureOptions, UnknownOptionAndBadNumberExitWith2)
{
    const auto dir = makeTempDir("options");
    // Exit code 2 for an unknown option, a non-number after --key-at and --trace with no file
    // name; --help exits 0.
    EXPECT_EQ(runProgram("retrace-capture", {"--frobnicate"}, dir).exitCode, 2);
    EXPECT_EQ(runProgram("retrace-capture", {"--key-at", "x"}, dir).exitCode, 2);
    EXPECT_EQ(runProgram("retrace-capture", {"--trace"}, dir).exitCode, 2);
    EXPECT_EQ(runProgram("retrace-capture", {"--help"}, dir).exitCode, 0);
}

} // namespace
} // namespace retrace
