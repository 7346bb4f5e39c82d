// SPDX-License-Identifier: GPL-2.0-or-later
#include "test_support.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "music/s3m_layout.h"

namespace retrace::testing {

// The programs' folder comes from RETRACE_BIN_DIR, or is the current folder when that is unset.
std::filesystem::path binDir()
{
    const char* dir = std::getenv("RETRACE_BIN_DIR");
    return dir ? dir : ".";
}

// Reads the whole file; a missing file gives an empty vector.
std::vector<std::uint8_t> readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// On any failure, an unopenable file or a libpng error, the result is a default Png with
// colourType -1 and no pixels.
Png readPng(const std::filesystem::path& path)
{
    Png out;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.string().c_str(), "rb"), &std::fclose);
    if (!f)
        return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp back here; the structs are freed, and the file still closes
    // when f goes out of scope on return.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return Png{};
    }
    png_init_io(png, f.get());
    // The identity transform keeps palette indices and RGB bytes as stored, with no expansion.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    out.width = int(png_get_image_width(png, info));
    out.height = int(png_get_image_height(png, info));
    out.colourType = png_get_color_type(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    png_bytepp rows = png_get_rows(png, info);
    // Rows are appended end to end, rowBytes each, with nothing between them.
    for (int y = 0; y < out.height; ++y)
        out.pixels.insert(out.pixels.end(), rows[y], rows[y] + rowBytes);
    png_colorp palette = nullptr;
    int count = 0;
    // Palette entries are flattened to R, G, B; an image with no PLTE chunk leaves the palette
    // empty.
    if (png_get_PLTE(png, info, &palette, &count))
        for (int i = 0; i < count; ++i)
            out.palette.insert(out.palette.end(), {palette[i].red, palette[i].green, palette[i].blue});
    png_destroy_read_struct(&png, &info, nullptr);
    return out;
}

std::filesystem::path makeTempDir(const std::string& name)
{
    // The process id keeps parallel test processes apart; calling again with the same name in one
    // process wipes and returns the same folder.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("retrace-test-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Creates or overwrites the file; an empty vector makes an empty file, which some tests then
// resize to sparse sizes.
void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Little-endian: put16(b, at, 0x1320) stores 0x20 then 0x13.
static void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v)
{
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}

std::vector<std::uint8_t> buildModule(const ModuleSketch& sketch)
{
    using namespace s3m;
    // The instrument header sits at 0x70 and the pattern at 0xC0; the sample follows the pattern.
    constexpr std::size_t Instrument = 0x70, Pattern = 0xC0;
    const std::size_t sampleLength = sketch.loopedSample ? 64 : 256;

    // The packed pattern: each row's entries, then the byte that ends the row.
    std::vector<std::uint8_t> packed;
    for (std::size_t r = 0; r < RowsPerPattern; ++r) {
        // Rows beyond those given are empty and pack to EndOfRow alone.
        const ModuleRow row = r < sketch.rows.size() ? sketch.rows[r] : ModuleRow{};
        if (row.note || row.command) {
            // Each non-empty row is a flag byte, then note, instrument and volume if it plays a
            // note, then command and info if it has one.
            packed.push_back(std::uint8_t((row.note ? NoteAndInstrumentFollow | VolumeFollows : 0) |
                                          (row.command ? CommandFollows : 0)));
            if (row.note)
                packed.insert(packed.end(), {0x40, 1, 64}); // C-4, sample 1, volume 64
            if (row.command)
                packed.insert(packed.end(), {row.command, row.info});
        }
        packed.push_back(EndOfRow);
    }
    // The sample starts at the next 16-byte boundary after the pattern: if the pattern ended at
    // 0x105 it would start at 0x110.
    const std::size_t sample = (Pattern + PackedLengthBytes + packed.size() + 15) / 16 * 16;

    // The buffer starts zeroed, so every field not written below is 0.
    std::vector<std::uint8_t> b(sample + sampleLength, 0);
    std::memcpy(b.data() + TitleOffset, "tone", 4);
    b[MarkerOffset] = Marker;
    b[TypeOffset] = ModuleType;
    // Two orders: pattern 0, then OrderEnd.
    put16(b, OrderCountOffset, 2);
    put16(b, InstrumentCountOffset, 1);
    put16(b, PatternCountOffset, 1);
    put16(b, TrackerVersionOffset, 0x1320);
    put16(b, SampleFormatOffset, UnsignedSamples);
    std::memcpy(b.data() + SignatureOffset, "SCRM", SignatureBytes);
    b[GlobalVolumeOffset] = sketch.globalVolume;
    b[InitialSpeedOffset] = sketch.speed;
    b[InitialTempoOffset] = sketch.tempo;
    b[MasterVolumeOffset] = StereoBit | 48;
    // Only the first channel is in use.
    for (std::size_t c = 0; c < MaxChannels; ++c)
        b[ChannelSettingsOffset + c] = c == 0 ? 0 : UnusedChannel;
    b[OrderListOffset] = 0;
    b[OrderListOffset + 1] = OrderEnd;
    // Pointers are in paragraphs; where each pointer table lies depends on the order and
    // instrument counts.
    put16(b, instrumentPointersOffset(2), Instrument / ParagraphBytes);
    put16(b, patternPointersOffset(2, 1), Pattern / ParagraphBytes);

    b[Instrument + InstrumentTypeOffset] = SampleInstrument;
    put16(b, Instrument + SamplePointerLowOffset, std::uint16_t(sample / ParagraphBytes));
    put16(b, Instrument + SampleLengthOffset, std::uint16_t(sampleLength));
    if (sketch.loopedSample) {
        put16(b, Instrument + LoopEndOffset, std::uint16_t(sampleLength));
        b[Instrument + SampleFlagsOffset] = LoopedSample;
    }
    b[Instrument + SampleVolumeOffset] = 64;
    put16(b, Instrument + C2SpeedOffset, 8363);
    std::memcpy(b.data() + Instrument + InstrumentSignatureOffset, "SCRS", 4);

    // The pattern opens with its packed length, counting the length field itself.
    put16(b, Pattern, std::uint16_t(PackedLengthBytes + packed.size()));
    std::copy(packed.begin(), packed.end(), b.begin() + Pattern + PackedLengthBytes);

    // A square wave of period 64: 32 bytes at 0xE0, then 32 at 0x20, each 0x60 from the unsigned
    // midpoint 0x80, so the 64-byte looped sample is exactly one period.
    for (std::size_t i = 0; i < sampleLength; ++i)
        b[sample + i] = (i / 32) % 2 == 0 ? 0xE0 : 0x20;
    return b;
}

std::vector<std::uint8_t> toneModule(std::uint8_t globalVolume)
{
    return buildModule(ModuleSketch{.globalVolume = globalVolume});
}

// Standard output comes back through a pipe and standard error through a temporary file; a chdir
// or exec failure exits 127, and a run ended by a signal reports -1.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& workDir, RunLimits limits)
{
    const std::string path = (binDir() / program).string();
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        throw std::runtime_error("pipe failed");
    // Standard error goes to a file, so that neither stream can block the other.
    std::FILE* errors = std::tmpfile();
    if (!errors)
        throw std::runtime_error("tmpfile failed");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::dup2(::fileno(errors), 2);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        if (::chdir(workDir.c_str()) != 0)
            ::_exit(127);
        if (limits.addressSpaceBytes != 0) {
            // Soft and hard limits are both set, so an unprivileged program cannot raise its own.
            const rlimit space{limits.addressSpaceBytes, limits.addressSpaceBytes};
            ::setrlimit(RLIMIT_AS, &space);
        }
        if (limits.seconds != 0)
            ::alarm(limits.seconds); // the alarm outlives the exec
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    ProgramRun run;
    char buf[4096];
    ssize_t n;
    // End of file comes once the child's copies close, because the parent closed its write end
    // above; reading before waitpid keeps a program that writes more than the pipe holds from
    // blocking.
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0)
        run.out.append(buf, std::size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The child wrote through the same file offset, which now sits at the end; rewinding reads
    // from the start.
    std::rewind(errors);
    while ((n = ssize_t(std::fread(buf, 1, sizeof buf, errors))) > 0)
        run.err.append(buf, std::size_t(n));
    std::fclose(errors);
    return run;
}

} // namespace retrace::testing
